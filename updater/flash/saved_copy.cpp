// saved_copy.cpp - the names of the saved copy's files, its mark's text, setting
// the mark, and releasing a copy through its descriptor (see saved_copy.h). Using a
// marked copy: saved_copy_use.cpp.
#include "flash/saved_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "context/fis_directory.h"
#include "context/update_state.h"
#include "core/atomic_file.hpp"
#include "flash/root_file.h"
#include "flash/unfinished_run.h"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr const char *kMarkHeader = "saved-copy-mark 2";
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;  // flash addresses are 32 bits

std::string mark_path(const std::string &folder) {
	return saved_copy_dir(folder) + "/" + kSavedCopyMark;
}

std::string mark_line(const SavedPartition &part) {
	char numbers[96];
	snprintf(numbers, sizeof(numbers), "0x%08X 0x%08X 0x%08X %" PRIu64 " ", part.entry.flash_base,
	         part.entry.size, part.entry.data_length, part.bytes);
	return numbers + digest_hex(part.whole) + " " + digest_hex(part.data) + " " + entry_name(part.entry) + "\n";
}

// A name the mark can hold and b@ckup can hold a file of: not empty, at most the
// directory's 16 bytes, no '/' and no control character.
bool is_copy_name(std::string_view name) {
	if (name.empty() || name.size() > sizeof(FISDIRENTRY{}.name))
		return false;
	for (unsigned char c : name)
		if (c < 0x20 || c == 0x7F || c == '/')
			return false;
	return true;
}

// The field up to the next blank, taken off the front of `line` with that blank;
// false when there is no blank.
bool take_field(std::string_view *line, std::string_view *field) {
	size_t blank = line->find(' ');
	if (blank == std::string_view::npos)
		return false;
	*field = line->substr(0, blank);
	line->remove_prefix(blank + 1);
	return true;
}

// "0x" and exactly 8 upper-case hexadecimal digits, as the mark writes them.
bool parse_hex32(std::string_view field, uint32_t *value) {
	if (field.size() != 10 || field.substr(0, 2) != "0x")
		return false;
	uint32_t v = 0;
	for (char c : field.substr(2)) {
		int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
		if (digit < 0)
			return false;
		v = v << 4 | static_cast<uint32_t>(digit);
	}
	*value = v;
	return true;
}

// A lower-case SHA-256 text, as the mark writes it.
bool parse_mark_digest(std::string_view field, Digest *digest) {
	for (char c : field)
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
			return false;
	return parse_digest_hex(field, digest);
}

// One line of the mark (without its newline) back into a part, exactly as
// mark_line writes one; false when it is not one.
bool parse_mark_line(std::string_view line, SavedPartition *part) {
	std::string_view base, size, length, bytes, whole, data;
	*part = SavedPartition{};
	if (!take_field(&line, &base) || !take_field(&line, &size) || !take_field(&line, &length) ||
	    !take_field(&line, &bytes) || !take_field(&line, &whole) || !take_field(&line, &data))
		return false;
	FISDIRENTRY &entry = part->entry;
	if (!parse_hex32(base, &entry.flash_base) || !parse_hex32(size, &entry.size) ||
	    !parse_hex32(length, &entry.data_length) || !parse_decimal(bytes, &part->bytes) ||
	    !parse_mark_digest(whole, &part->whole) || !parse_mark_digest(data, &part->data))
		return false;
	std::string_view name = line;  // the rest, blanks and all: exactly as written
	if (!is_copy_name(name))
		return false;
	memcpy(entry.name, name.data(), name.size());
	return uint64_t{entry.flash_base} + entry.size <= kAddressSpace && entry.data_length <= entry.size &&
	       part->bytes == entry.size;  // a copy holds its whole partition
}

// No two parts of one name, told apart as a copy is found (SavedCopy::find).
bool names_unique(const std::vector<SavedPartition> &parts) {
	for (size_t i = 0; i < parts.size(); ++i)
		for (size_t j = 0; j < i; ++j)
			if (entry_name_is(parts[j].entry, entry_name(parts[i].entry).c_str()))
				return false;
	return true;
}

// The digest-less lines an earlier updater wrote: "0x.. 0x.. 0x.. name".
bool is_old_mark(const std::string &text) {
	unsigned base = 0, size = 0, length = 0;
	int name_at = 0;
	return sscanf(text.c_str(), "0x%8X 0x%8X 0x%8X %n", &base, &size, &length, &name_at) == 3 && name_at > 0;
}

// The mark as `dir` holds it equals `text`: the atomic writer put it where the
// backup's own descriptor sees it. *st: the mark read back.
bool mark_reads_back(int dir, const std::string &text, struct stat *st) {
	kora::UniqueFd fd(openat(dir, kSavedCopyMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	std::string held(text.size() + 1, '\0');
	return fd && kora::read_full(fd.get(), held.data(), held.size()) == static_cast<ssize_t>(text.size()) &&
	       held.compare(0, text.size(), text) == 0 && fstat(fd.get(), st) == 0;
}

// The mark written into b@ckup through `dir`, the descriptor the backup judged:
// its temporary file and the mark itself never reached by a path, so a b@ckup moved
// or swapped for a link meanwhile takes nothing anywhere else.
bool write_mark(int dir, const std::string &path, const std::string &text, struct stat *st) {
	if (int err = write_root_file_in(dir, kSavedCopyMark, path, text); err != 0) {
		KORA_LOG_TEXT(LOG_ERR, "fail to mark the saved copy [%s] as in use, errno = %d", path.c_str(), err);
		return false;
	}
	if (!mark_reads_back(dir, text, st)) {
		KORA_LOG_TEXT(LOG_ERR, "the mark [%s] of the saved copy does not read back as written",
		              path.c_str());
		return false;
	}
	return true;
}

// Every entry of b@ckup that is not a folder, removed through its descriptor.
void remove_entries(int dir, const std::string &path) {
	std::vector<std::string> names;
	if (!kora::list_names(dir, &names)) {
		KORA_LOG_TEXT(LOG_ERR, "fail to list the saved copy [%s], errno = %d", path.c_str(), errno);
		return;
	}
	for (const std::string &name : names)
		if (unlinkat(dir, name.c_str(), 0) != 0)
			KORA_LOG_TEXT(LOG_ERR, "fail to remove [%s/%s], errno = %d", path.c_str(), name.c_str(), errno);
}

// b@ckup itself (`dir`, at `path`) removed from its folder `parent` when that name
// still is that directory: a user who owns the folder may have moved it away
// meanwhile. False (*why says why) when it stays.
bool remove_folder(int parent, int dir, const std::string &path, std::string *why) {
	struct stat named {}, held {};
	if (fstatat(parent, kSavedCopyDir, &named, AT_SYMLINK_NOFOLLOW) != 0 || fstat(dir, &held) != 0 ||
	    named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
		*why = "[" + path + "] no longer names the saved copy's folder: its emptied folder stays where it is";
		return false;
	}
	if (unlinkat(parent, kSavedCopyDir, AT_REMOVEDIR) != 0) {
		*why = "fail to remove [" + path + "], errno = " + std::to_string(errno);
		return false;
	}
	return true;
}

// The files of b@ckup (`dir`, at `path`) and then b@ckup itself from its folder
// `parent`, through their descriptors. False (*why says why) when b@ckup stays.
bool remove_copy_folder(int parent, int dir, const std::string &path, std::string *why) {
	remove_entries(dir, path);
	return remove_folder(parent, dir, path, why);
}

// The files of `copy` and then b@ckup, through its descriptor (logged).
void remove_copy_files(const SavedCopyHandle &copy) {
	std::string path = saved_copy_dir(copy.folder), why;
	KORA_LOG_TEXT(LOG_ERR, "remove the saved copy [%s]", path.c_str());
	kora::UniqueFd parent(kora::robust_open(copy.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
	if (!parent) {
		KORA_LOG_TEXT(LOG_ERR, "fail to open [%s], errno = %d: the emptied [%s] stays", copy.folder.c_str(), errno,
		              path.c_str());
		remove_entries(copy.dir.get(), path);
		return;
	}
	if (!remove_copy_folder(parent.get(), copy.dir.get(), path, &why))
		KORA_LOG_TEXT(LOG_ERR, "%s", why.c_str());
}

// `fd`'s fstat in *st and the id of the mount it is reached through: false (errno)
// when either cannot be told. One mount id names one mount of one file system, so
// it tells a file system mounted inside b@ckup and a bind mount of the package's
// own file system alike. (The device number tells only the first, and not even that
// for a file of an overlay, which shows its layer's device.)
bool look_at(int fd, struct stat *st, uint64_t *mount) {
	return fstat(fd, st) == 0 && kora::mount_id_of(fd, mount);
}

// What the updater makes: b@ckup, a folder of root's own (kSavedCopyDirMode), and in
// it root's regular files (the copies, the mark and the atomic writer's temporary
// file), never a folder.
enum class Made { kFolder, kFile };

// Whether a run of the updater gives a file of b@ckup the name `name`: a copy's
// ("mtd_" and a partition's name) or the temporary file of the mark.
bool is_updater_file_name(std::string_view name) {
	constexpr std::string_view kCopyPrefix = "mtd_";
	return (name.starts_with(kCopyPrefix) && is_copy_name(name.substr(kCopyPrefix.size()))) ||
	       kora::is_temporary_name(name, kSavedCopyMark);
}

// Why `fd` (at `path`, reached without following a link) is not what the updater
// made there as `made`, on the package folder's mount `home`: "" when it is. The
// folder is judged as a run makes it (unlike_a_saved_copy_dir).
std::string not_made_by_updater(int fd, Made made, uint64_t home, const std::string &path) {
	struct stat st {};
	uint64_t mount = 0;
	std::string why;
	if (!look_at(fd, &st, &mount))
		why = "cannot be looked at (errno = " + std::to_string(errno) + ")";
	else if (mount != home)
		why = "lies on another mount than the package folder";
	else if (made == Made::kFolder)
		why = unlike_a_saved_copy_dir(fd);
	else if (S_ISDIR(st.st_mode))
		why = std::string("is a folder, and the updater makes none in ") + kSavedCopyDir;
	else if (!S_ISREG(st.st_mode))
		why = "is not a regular file";
	else if (st.st_uid != 0)
		why = "belongs to uid " + std::to_string(st.st_uid) + ", not to root";
	return why.empty() ? why : "[" + path + "] " + why;
}

// Why b@ckup (`dir`, opened from the package folder `package`, at `path`) is not a
// copy a run of the updater made and no run needs: "" when it is one. The whole of
// it is judged before anything is removed, each entry opened through `dir` without
// following a link and looked at through that descriptor; the walk never enters a
// folder (b@ckup holds none of the updater's).
std::string judge_spare_copy(int package, int dir, const std::string &path) {
	struct stat st {};
	uint64_t home = 0;
	std::vector<std::string> names;
	if (!look_at(package, &st, &home))
		return "the package folder of [" + path + "] cannot be looked at (errno = " + std::to_string(errno) + ")";
	if (std::string why = not_made_by_updater(dir, Made::kFolder, home, path); !why.empty())
		return why;
	if (!kora::list_names(dir, &names))
		return "[" + path + "] cannot be listed (errno = " + std::to_string(errno) + ")";
	for (const std::string &name : names) {
		std::string inner = path + "/" + name;
		if (name == kSavedCopyMark)
			return "[" + inner + "] marks the copy in use: the only copy of an old flash";
		kora::UniqueFd entry(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
		std::string why = entry ? not_made_by_updater(entry.get(), Made::kFile, home, inner)
		                        : "[" + inner + "] cannot be looked at (errno = " + std::to_string(errno) + ")";
		if (!why.empty())
			return why;
		if (!is_updater_file_name(name))
			return "[" + inner + "] is not a file the updater writes";
	}
	return "";
}

}  // namespace

std::string saved_copy_dir(const std::string &folder) { return folder + "/" + kSavedCopyDir; }

std::string saved_copy_name(const FISDIRENTRY &entry) {
	std::string name = entry_name(entry);
	return is_copy_name(name) ? "mtd_" + name : "";
}

std::string saved_copy_path(const std::string &folder, const FISDIRENTRY &entry) {
	return saved_copy_dir(folder) + "/mtd_" + entry_name(entry);
}

std::string saved_copy_path(const FISDIRENTRY &entry) { return saved_copy_path(gszUpdateDir, entry); }

std::string mark_text(const std::vector<SavedPartition> &parts) {
	std::string text = std::string(kMarkHeader) + "\n";
	for (const SavedPartition &part : parts)
		text += mark_line(part);
	return text;
}

bool parse_mark(const std::string &text, std::vector<SavedPartition> *parts, bool *old_form) {
	parts->clear();
	*old_form = false;
	std::string header = std::string(kMarkHeader) + "\n";
	if (text.compare(0, header.size(), header) != 0) {
		*old_form = is_old_mark(text);
		return false;
	}
	std::string_view rest(text);
	rest.remove_prefix(header.size());
	while (!rest.empty()) {
		size_t end = rest.find('\n');
		SavedPartition part;
		if (end == std::string_view::npos || !parse_mark_line(rest.substr(0, end), &part))
			return false;  // cut short, or not a line of the mark
		parts->push_back(part);
		rest.remove_prefix(end + 1);
	}
	return !parts->empty() && names_unique(*parts);
}

bool mark_saved_copy_in_use(kora::UniqueFd dir, const std::vector<SavedPartition> &parts,
                            SavedCopyHandle *own) {
	std::string folder = gszUpdateDir, path = mark_path(folder), text = mark_text(parts);
	std::vector<SavedPartition> read_back;
	bool old_form = false;
	UnfinishedRecord record{folder, RecordedState::kInUse, {}, identity_of(dir.get())};
	if (!record.copy_dir.known) {
		KORA_LOG_TEXT(LOG_ERR, "the saved copy [%s] cannot be marked: its folder cannot be looked at, errno = %d",
		              saved_copy_dir(folder).c_str(), errno);
		return false;
	}
	if (!parse_mark(text, &read_back, &old_form) || !digest_text(text, &record.mark)) {
		KORA_LOG_TEXT(LOG_ERR, "the saved copy [%s] cannot be marked: its table cannot be read back from a mark",
		              saved_copy_dir(folder).c_str());
		return false;
	}
	// The record first: a mark never lies where no run started anywhere would look.
	// It names this very b@ckup (device and inode): no other directory put at its
	// name is ever taken for it.
	if (!record_unfinished_run(record))
		return false;
	struct stat st {};
	if (!write_mark(dir.get(), path, text, &st)) {
		(void)unlinkat(dir.get(), kSavedCopyMark, 0);
		(void)forget_unfinished_run(folder);
		return false;
	}
	own->dir = std::move(dir);
	own->folder = folder;
	own->mark_dev = st.st_dev;
	own->mark_ino = st.st_ino;
	own->mark_digest = record.mark;
	return true;
}

std::string unlike_a_saved_copy_dir(int dir) {
	struct stat st {};
	if (fstat(dir, &st) != 0)
		return std::string("cannot be looked at: ") + strerror(errno);
	if (!S_ISDIR(st.st_mode))
		return "is not a directory";
	if (st.st_uid != 0)
		return "belongs to uid " + std::to_string(st.st_uid) + ", not to root";
	if (st.st_gid != 0)
		return "belongs to gid " + std::to_string(st.st_gid) + ", not to root's group";
	if ((st.st_mode & 07777) != kSavedCopyDirMode) {
		char mode[48];
		snprintf(mode, sizeof(mode), "has mode %04o, not %04o", static_cast<unsigned>(st.st_mode & 07777),
		         static_cast<unsigned>(kSavedCopyDirMode));
		return mode;
	}
	return "";
}

bool saved_copy_in_use(const std::string &folder) {
	struct stat st;
	return !(lstat(mark_path(folder).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR));
}

bool saved_copy_in_use() { return saved_copy_in_use(gszUpdateDir); }

bool remove_saved_copy_mark(const SavedCopyHandle &copy) {
	std::string path = mark_path(copy.folder);
	struct stat st {};
	if (fstatat(copy.dir.get(), kSavedCopyMark, &st, AT_SYMLINK_NOFOLLOW) != 0) {
		if (errno == ENOENT)
			return true;  // only root changes b@ckup: nobody's mark is left there
		KORA_LOG_TEXT(LOG_ERR, "fail to clear the mark [%s] of the saved copy, errno = %d", path.c_str(), errno);
		return false;
	}
	if (st.st_dev != copy.mark_dev || st.st_ino != copy.mark_ino) {
		KORA_LOG_TEXT(LOG_ERR, "the mark [%s] is not the one this run read or wrote: it stays", path.c_str());
		errno = EEXIST;
		return false;
	}
	if (unlinkat(copy.dir.get(), kSavedCopyMark, 0) != 0 || fsync(copy.dir.get()) != 0) {
		int err = errno;
		KORA_LOG_TEXT(LOG_ERR, "fail to clear the mark [%s] of the saved copy, errno = %d", path.c_str(), err);
		errno = err;
		return false;
	}
	return true;
}

bool release_saved_copy(const SavedCopyHandle &copy) {
	if (!remove_saved_copy_mark(copy))
		return false;
	// The mark goes before its record: a record whose b@ckup is there without a mark
	// belongs to a run that ended. While the record stays, b@ckup must stay too.
	if (!forget_unfinished_run(copy.folder))
		return false;
	remove_copy_files(copy);
	return true;
}

bool remove_spare_copy(int package, const std::string &folder, std::string *why) {
	std::string path = saved_copy_dir(folder);
	kora::UniqueFd dir(openat(package, kSavedCopyDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!dir && errno == ENOENT)
		return true;
	*why = dir ? judge_spare_copy(package, dir.get(), path)
	           : "[" + path + "] is not a folder (errno = " + std::to_string(errno) + ")";
	if (!why->empty()) {
		*why += std::string("; nothing of ") + kSavedCopyDir + " is removed";
		return false;
	}
	// Judged root's own (0700): only root adds, removes or renames an entry in it, and
	// only root mounts, so what is removed now is what was judged, each file through
	// the folder's descriptor. The package folder's owner can still rename b@ckup
	// itself (a rename within his folder needs no right on the folder moved): b@ckup
	// goes only while its name still holds the folder judged, and the removal of a
	// folder takes only an empty one, never a mount point (ENOTEMPTY, EBUSY).
	return remove_copy_folder(package, dir.get(), path, why);
}

void remove_unmarked_copy(const std::string &folder) {
	kora::UniqueFd package(kora::robust_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
	std::string why;
	if (!package && errno == ENOENT)
		return;  // no folder, no copy
	if (!package)
		why = "fail to open [" + folder + "], errno = " + std::to_string(errno);
	if (!package || !remove_spare_copy(package.get(), folder, &why))
		KORA_LOG_TEXT(LOG_ERR, "%s", why.c_str());
}

}  // namespace kora::updater
