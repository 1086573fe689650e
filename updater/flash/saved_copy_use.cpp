// saved_copy_use.cpp - a saved copy marked in use, as a run uses it (SavedCopy,
// saved_copy.h): b@ckup and its mark opened without following a link and checked to
// be root's alone, every copy proved against the mark's size and digests before
// anything is written from it, the proved copies kept open and written onto the
// flash from those descriptors (never through a path a program opens anew), and
// every partition written read back against the mark's digest, not against the copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

#include "context/fis_directory.h"
#include "flash/saved_copy.h"
#include "report/log.h"

namespace kora::updater {

namespace {

// A mark is read with room for one byte more than this, so a mark of 65536 bytes is accepted and
// one of 65537 shows up as too long and is refused instead of being parsed cut short.
constexpr size_t kMarkLimit = 65536;
// Every buffer from block_buffer has this size, so a copy of 0x40000 bytes (262144) is read and
// written in two blocks.
constexpr size_t kBlock = 131072;  // one read or write of a copy or a device

// "" when `st` is root's and nobody else may write it; else what is wrong.
std::string ownership_problem(const struct stat &st) {
	// Only the owner and the group and other write bits are judged; the owner's own permission
	// bits and any read bits do not matter here.
	if (st.st_uid != 0)
		return "belongs to uid " + std::to_string(st.st_uid) + ", not to root";
	if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
		return "may be written by others than root";
	return "";
}

// The nothrow new yields null instead of throwing; each caller turns a null buffer into ENOMEM.
std::unique_ptr<char[]> block_buffer() { return std::unique_ptr<char[]>(new (std::nothrow) char[kBlock]); }

// pread until `size` bytes or end of file: the count read, or -1 with errno.
ssize_t pread_full(int fd, char *buf, size_t size, off_t at) {
	size_t done = 0;
	while (done < size) {
		// pread reads at an explicit offset and leaves the descriptor's offset alone, so a copy
		// kept open by prove_copy can be read again from 0 by copy_onto later.
		ssize_t n = pread(fd, buf + done, size - done, at + static_cast<off_t>(done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		// End of file ends the loop early; the caller sees a count below `size` and compares it
		// with what it wanted.
		if (n == 0)
			break;
		done += static_cast<size_t>(n);
	}
	return static_cast<ssize_t>(done);
}

// The digests of the first `bytes` bytes of `fd` and of its first `data` bytes
// (data <= bytes). False (errno kept; 0 for a file shorter than `bytes`) when they
// cannot be read.
bool digest_file(int fd, uint64_t bytes, uint64_t data, Digest *whole_digest, Digest *data_digest) {
	std::unique_ptr<char[]> buffer = block_buffer();
	if (!buffer) {
		errno = ENOMEM;
		return false;
	}
	Sha256 whole, head;
	// With bytes 0x40000 and data 0x30000, the first block of 131072 bytes feeds both digests, and
	// the second feeds the whole digest and only its first min(131072, 65536) = 65536 bytes into
	// the head.
	for (uint64_t at = 0; at < bytes;) {
		size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, bytes - at));
		ssize_t n = pread_full(fd, buffer.get(), want, static_cast<off_t>(at));
		if (n != static_cast<ssize_t>(want)) {
			// A short read that is not an error sets errno to 0, which tells a file that ended
			// early apart from a failed read.
			if (n >= 0)
				errno = 0;
			return false;
		}
		whole.update(buffer.get(), want);
		if (at < data)
			head.update(buffer.get(), static_cast<size_t>(std::min<uint64_t>(want, data - at)));
		at += want;
	}
	return whole.finish(whole_digest) && head.finish(data_digest);
}

// The digest of the first `bytes` bytes `device` reads. False (logged under `func`)
// when it cannot give them.
bool device_digest(const char *func, const char *device, uint64_t bytes, Digest *digest) {
	// The device is opened anew by its path and read sequentially from its start; a device shorter
	// than `bytes` fails as "end of device".
	kora::UniqueFd fd(kora::robust_open(device, O_RDONLY));
	std::unique_ptr<char[]> buffer = block_buffer();
	if (!fd || !buffer) {
		// When the open succeeded, only the buffer can have failed, hence ENOMEM; otherwise errno
		// still holds open's error.
		int err = fd ? ENOMEM : errno;
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
		              "open [%s] error: (%d) %s.", device, err, strerror(err));
		return false;
	}
	Sha256 sha;
	for (uint64_t at = 0; at < bytes;) {
		size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, bytes - at));
		ssize_t n = kora::read_full(fd.get(), buffer.get(), want);
		if (n != static_cast<ssize_t>(want)) {
			int err = n < 0 ? errno : 0;
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
			              "read file [%s] error: (%d) %s.", device, err,
			              n < 0 ? strerror(err) : "end of device");
			return false;
		}
		sha.update(buffer.get(), want);
		at += want;
	}
	return sha.finish(digest);
}

// The first `bytes` bytes of `copy` onto `device` from its start. False (logged).
bool copy_onto(const char *func, int copy, const char *device, uint64_t bytes) {
	// No O_CREAT or O_TRUNC: the device must already exist, and it is written over from offset 0.
	kora::UniqueFd out(kora::robust_open(device, O_WRONLY));
	std::unique_ptr<char[]> buffer = block_buffer();
	if (!out || !buffer) {
		int err = out ? ENOMEM : errno;
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
		              "open [%s] error: (%d) %s.", device, err, strerror(err));
		return false;
	}
	for (uint64_t at = 0; at < bytes;) {
		size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, bytes - at));
		// The copy is read by offset, while the device is written sequentially through `out`, so
		// both stay at the same position `at`.
		if (pread_full(copy, buffer.get(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want)) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
			              "read the saved copy error at offset 0x%" PRIX64 ": (%d) %s.", at, errno,
			              strerror(errno));
			return false;
		}
		if (kora::write_full(out.get(), buffer.get(), want) != 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
			              "write file [%s] error: (%d) %s.", device, errno, strerror(errno));
			return false;
		}
		at += want;
	}
	// Closing is checked too: success is reported only once the device's descriptor has closed
	// without an error.
	if (out.close() != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
		              "write file [%s] error: (%d) %s.", device, errno, strerror(errno));
		return false;
	}
	return true;
}

}  // namespace

// Stores the reason for why() and logs it; returning kRefused lets every caller write `return
// refuse(...)`.
SavedCopyState SavedCopy::refuse(std::string why) {
	why_ = std::move(why);
	KORA_LOG_TEXT(LOG_ERR, "%s", why_.c_str());
	return SavedCopyState::kRefused;
}

void SavedCopy::reset(const std::string &folder) {
	// Every open starts from an empty handle holding only the folder, so nothing from an earlier
	// open (descriptor, parts, proved copies, reasons) carries over.
	handle_ = SavedCopyHandle{};
	handle_.folder = folder;
	parts_.clear();
	copies_.clear();
	why_.clear();
	failed_copy_.clear();
}

SavedCopyState SavedCopy::open(const std::string &folder) {
	reset(folder);
	std::string path = saved_copy_dir(folder), where = "the saved copy [" + path + "] ";
	// O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a non-directory; the failure
	// branch below tells those cases apart.
	handle_.dir = kora::UniqueFd(kora::robust_open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
	struct stat st {};
	if (!handle_.dir) {
		// errno is saved before lstat can overwrite it, so a directory that cannot be opened is
		// reported with the open's own error.
		int err = errno;
		// Nothing at all at b@ckup's path is the only failure that yields kNone rather than a
		// refusal.
		if (lstat(path.c_str(), &st) != 0)
			return SavedCopyState::kNone;
		if (S_ISLNK(st.st_mode))
			return refuse(where + "is a link, never used");
		return refuse(where + (S_ISDIR(st.st_mode) ? std::string("cannot be opened: ") + strerror(err)
		                                           : std::string("is not a directory")));
	}
	// Looking the mark up through b@ckup's descriptor without following a link: ENOENT means
	// kUnmarked, any other error a refusal; a mark that is present, even a link, goes on to
	// read_mark, which refuses links itself.
	if (fstatat(handle_.dir.get(), kSavedCopyMark, &st, AT_SYMLINK_NOFOLLOW) != 0)
		return errno == ENOENT ? SavedCopyState::kUnmarked
		                       : refuse(where + "holds a mark that cannot be looked at: " + strerror(errno));
	return read_mark();
}

SavedCopyState SavedCopy::open_own(const SavedCopyHandle &own) {
	reset(own.folder);
	if (!own.held())
		return SavedCopyState::kNone;
	// The run's descriptor is duplicated, so this object owns its own and `own` keeps its own.
	handle_.dir = kora::UniqueFd(fcntl(own.dir.get(), F_DUPFD_CLOEXEC, 0));
	if (!handle_.dir)
		return refuse("the saved copy [" + saved_copy_dir(own.folder) + "] cannot be used: " + strerror(errno));
	SavedCopyState state = read_mark();
	// The identity and the digest must both match: a mark replaced by another file (new inode) and
	// a mark rewritten in place (same inode, other text) are both refused.
	if (state == SavedCopyState::kInUse &&
	    (handle_.mark_dev != own.mark_dev || handle_.mark_ino != own.mark_ino || handle_.mark_digest != own.mark_digest))
		return refuse("the mark [" + saved_copy_dir(own.folder) + "/" + kSavedCopyMark +
		              "] is not the one this run wrote, never used");
	return state;
}

// b@ckup (handle_.dir) root's alone, its mark a regular file of root's read whole
// and parsed: kInUse with the mark's identity and digest in handle_, or kRefused.
SavedCopyState SavedCopy::read_mark() {
	std::string path = saved_copy_dir(handle_.folder), mark = path + "/" + kSavedCopyMark;
	struct stat st {};
	// b@ckup itself is judged first, then the mark, both by the same ownership rule.
	if (fstat(handle_.dir.get(), &st) != 0)
		return refuse("the saved copy [" + path + "] cannot be looked at: " + strerror(errno));
	if (std::string problem = ownership_problem(st); !problem.empty())
		return refuse("the saved copy [" + path + "] " + problem + ", never used");
	// The mark is opened relative to the directory descriptor already checked, not by a path
	// looked up again; with O_NOFOLLOW, a link fails with ELOOP.
	kora::UniqueFd fd(openat(handle_.dir.get(), kSavedCopyMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!fd)
		return refuse("the mark [" + mark + "] " +
		              (errno == ELOOP ? std::string("is a link") : "cannot be opened: " + std::string(strerror(errno))) +
		              ", never used");
	// From here on `st` describes the mark, whose device and inode are stored below.
	if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
		return refuse("the mark [" + mark + "] is not a regular file, never used");
	if (std::string problem = ownership_problem(st); !problem.empty())
		return refuse("the mark [" + mark + "] " + problem + ", never used");
	std::string text(kMarkLimit + 1, '\0');
	ssize_t n = kora::read_full(fd.get(), text.data(), text.size());
	if (n < 0 || static_cast<size_t>(n) > kMarkLimit)
		return refuse("the mark [" + mark + "] cannot be read whole");
	text.resize(static_cast<size_t>(n));
	bool old_form = false;
	// old_form only picks the wording of the refusal; either way the mark is not used.
	if (!parse_mark(text, &parts_, &old_form))
		return refuse("the mark [" + mark + "] " +
		              (old_form ? "holds no digests of the copies (an earlier updater wrote it): they cannot be proved"
		                        : "cannot be read"));
	// The digest is taken over the exact bytes read, which open_own compares with the one the run
	// wrote.
	if (!digest_text(text, &handle_.mark_digest))
		return refuse("the mark [" + mark + "] cannot be read: no memory for its digest");
	handle_.mark_dev = st.st_dev;
	handle_.mark_ino = st.st_ino;
	return SavedCopyState::kInUse;
}

int SavedCopy::find(const char *name) const {
	for (size_t i = 0; i < parts_.size(); ++i)
		if (entry_name_is(parts_[i].entry, name))
			return static_cast<int>(i);
	return -1;
}

bool SavedCopy::prove() {
	// One empty slot per part; a proof that stops at a failure leaves the later slots empty, and
	// digest_for treats those as unproved.
	copies_.clear();
	copies_.resize(parts_.size());
	for (size_t i = 0; i < parts_.size(); ++i)
		if (!prove_copy(i))
			return false;
	return true;
}

bool SavedCopy::prove_copy(size_t i) {
	const SavedPartition &part = parts_[i];
	std::string name = saved_copy_name(part.entry), path = saved_copy_path(handle_.folder, part.entry);
	auto fail = [&](const std::string &reason) {
		// A name that cannot be a file name has no filtered form, so the reported name is built
		// from the raw entry name.
		failed_copy_ = name.empty() ? "mtd_" + entry_name(part.entry) : name;
		why_ = "the saved copy [" + path + "] " + reason;
		KORA_LOG_TEXT(LOG_ERR, "%s", why_.c_str());
		return false;
	};
	if (name.empty())
		return fail("has a name that cannot be a file of b@ckup");
	kora::UniqueFd fd(openat(handle_.dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!fd)
		return fail(errno == ENOENT ? "is missing"
		            : errno == ELOOP ? "is a link, never used"
		                             : std::string("cannot be opened: ") + strerror(errno));
	struct stat st;
	if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
		return fail("is not a regular file, never used");
	if (std::string problem = ownership_problem(st); !problem.empty())
		return fail(problem + ", never used");
	// The size is checked before any digest is taken, so a file of the wrong size is never read.
	if (static_cast<uint64_t>(st.st_size) != part.bytes)
		return fail("holds " + std::to_string(st.st_size) + " bytes, its mark says " + std::to_string(part.bytes));
	Digest whole{}, data{};
	if (!digest_file(fd.get(), part.bytes, part.entry.data_length, &whole, &data))
		return fail(std::string("cannot be read whole: ") + strerror(errno));
	if (whole != part.whole || data != part.data)
		return fail("does not hold what its mark says (its SHA-256 differs)");
	// The proved descriptor is kept, and write_to reads from this very open file.
	copies_[i] = std::move(fd);
	return true;
}

// Only a proved part, and only the whole size or the data length: for bytes 0x40000 = p.bytes it
// gives the whole digest, for 0x30000 = data_length the data digest, and for any other count null.
// When both are equal, the whole digest is chosen first.
const Digest *SavedCopy::digest_for(int part, uint64_t bytes) const {
	if (part < 0 || static_cast<size_t>(part) >= copies_.size() || !copies_[static_cast<size_t>(part)])
		return nullptr;  // not proved
	const SavedPartition &p = parts_[static_cast<size_t>(part)];
	if (bytes == p.bytes)
		return &p.whole;
	if (bytes == p.entry.data_length)
		return &p.data;
	return nullptr;
}

bool SavedCopy::held_by(int part, const char *device, uint64_t bytes) const {
	const Digest *expected = digest_for(part, bytes);
	Digest held{};
	// Failures are logged under the fixed name "restore_saved_flash", whoever calls it.
	return expected != nullptr && device_digest("restore_saved_flash", device, bytes, &held) && held == *expected;
}

bool SavedCopy::write_to(int part, const char *device, uint64_t bytes, const char *func) const {
	const Digest *expected = digest_for(part, bytes);
	if (expected == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "no proved saved copy of %" PRIu64 " bytes for [%s]", bytes, device);
		return false;
	}
	// A data length of 0 passes digest_for through the data digest of nothing and returns before
	// the device is opened.
	if (bytes == 0)
		return true;  // nothing to write
	const SavedPartition &p = parts_[static_cast<size_t>(part)];
	std::string path = saved_copy_path(handle_.folder, p.entry);
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "write [%s] from [%s], %" PRIu64 " bytes",
	              device, path.c_str(), bytes);
	if (!copy_onto(func, copies_[static_cast<size_t>(part)].get(), device, bytes))
		return false;
	Digest held{};
	// The device is read back anew and compared with the mark's digest, not with the copy's bytes.
	if (!device_digest(func, device, bytes, &held))
		return false;
	if (held != *expected) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "[%s] does not read back as its saved copy [%s] (its SHA-256 differs from the mark's)",
		              device, path.c_str());
		return false;
	}
	return true;
}

}  // namespace kora::updater
