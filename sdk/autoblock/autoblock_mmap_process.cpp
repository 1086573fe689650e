// autoblock_mmap_process.cpp - AutoBlockIMmapProcess: the auto-block list walked
// record by record a 64 KiB window at a time, never read whole into memory, under
// one of the list's root-only locks; each live record goes to the mode's action.
//
// The windows are read, not mapped: a list that shrinks under the walk (another
// root process writing it in place) only ends the walk early, where a mapping
// beyond the new end would kill the caller with SIGBUS. Records the action changes
// go back to the list when the parameters ask for a writable shared mapping of a
// file opened for writing, as such a mapping would carry them to the file; but not
// in place, where a reader holding the list open would see records change under
// it: the list is copied whole, the changes are written into the copy, and the copy
// replaces the list (the atomic writer) under the writers' lock, as an add does.
#include <endian.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "autoblock/autoblock_internal.hpp"
#include "core/atomic_file.hpp"
#include "core/export.hpp"

namespace kora::autoblock {

namespace {

// What a record's action answers.
enum Outcome { kGoOn = 0, kStop = 1, kMatch = 2 };

// The copy modes' output, gathered a window at a time: one write(2) per 64 KiB
// instead of one per record.
class Output {
 public:
	explicit Output(int fd) noexcept : fd_(fd) {}
	Status put(const AUTOBLOCKRECORD &record) noexcept {
		if (used_ == sizeof buf_)
			if (Status st = flush(); !st.ok())
				return st;
		std::memcpy(buf_ + used_, &record, sizeof record);
		used_ += sizeof record;
		return Status::Ok();
	}
	Status flush() noexcept {
		if (used_ > 0 && write_full(fd_, buf_, used_) != 0)
			return Status::FromErrno(KLIB_ERR_WRITE);
		used_ = 0;
		return Status::Ok();
	}

 private:
	int fd_;
	size_t used_ = 0;
	char buf_[kWindowSize];
};

// One walk: the parameters, the mode's argument and output, what was seen.
struct Walk {
	const AUTOBLOCKMMAPPARAM &param;
	int64_t expire_seconds;
	int fd_out;
	void *arg;
	Output *out;
	int copy_fd;           // the list's copy that changed records go to; -1: none
	bool matched = false;  // an action answered kMatch
	bool changed = false;  // a record went to the copy changed
};

bool address_listed(const uint32_t *addrs, uint32_t addr) noexcept {
	for (; *addrs != 0; ++addrs)
		if (*addrs == addr)
			return true;
	return false;
}

// The mode's action on one live record (the callbacks of modes 1 to 4 and the
// caller's of mode 0). A failed output write ends the walk through *st.
int act(Walk &walk, AUTOBLOCKRECORD *record, Status *st) noexcept {
	const uint32_t *addr = static_cast<const uint32_t *>(walk.arg);
	switch (walk.param.iMode) {
	case AUTOBLOCK_MODE_CALLBACK:
		return walk.param.pfnRecord(walk.fd_out, record, walk.arg);
	case AUTOBLOCK_MODE_COPY_UNLESS:  // AutoBlockICopyUnlessMatch
		if (record->uAddr == *addr)
			return kMatch;
		*st = walk.out->put(*record);
		return kGoOn;
	case AUTOBLOCK_MODE_COPY_UNLISTED:  // AutoBlockICopyUnlessListed
		if (!address_listed(addr, record->uAddr))
			*st = walk.out->put(*record);
		return kGoOn;
	case AUTOBLOCK_MODE_ZERO_MATCH:  // AutoBlockIZeroMatch
		if (record->uAddr == *addr) {
			record->tBlocked = 0;
			record->uAddr = 0;
		}
		return kGoOn;
	default:  // AUTOBLOCK_MODE_FIND, AutoBlockIMatch
		return record->uAddr == *addr ? kStop : kGoOn;
	}
}

// True when the record takes part: inside the walked range, not empty, not expired.
// The expiry is added in 64 bits: a period of many days never wraps to the past.
bool is_live(const Walk &walk, int64_t offset, const AUTOBLOCKRECORD &record) noexcept {
	if (offset + kRecordSize <= walk.param.cbStart || record.tBlocked == 0 || record.uAddr == 0)
		return false;
	const int64_t blocked = static_cast<int32_t>(le32toh(static_cast<uint32_t>(record.tBlocked)));
	return walk.expire_seconds == 0 || blocked + walk.expire_seconds > walk.param.tNow;
}

// Walks the `count` records of the window read into `base` (file offset `offset`).
int walk_window(Walk &walk, char *base, int64_t offset, int64_t count, Status *st) noexcept {
	for (int64_t i = 0; i < count; ++i) {
		auto *record = reinterpret_cast<AUTOBLOCKRECORD *>(base + i * kRecordSize);
		if (!is_live(walk, offset + i * kRecordSize, *record))
			continue;
		const int outcome = act(walk, record, st);
		if (!st->ok() || outcome == kStop)
			return outcome;
		if (outcome == kMatch)
			walk.matched = true;
	}
	return kGoOn;
}

// The window buffers: what was read, and a copy to find the records an action
// changed when they are to be written back.
struct Window {
	std::unique_ptr<char[]> data{new (std::nothrow) char[kWindowSize]};
	std::unique_ptr<char[]> original;
};

// Reads up to `bytes` at `offset`, looping over short reads: the count read (less
// at the end of a list that shrank), or -1 with errno.
ssize_t read_at(int fd, char *buf, int64_t bytes, int64_t offset) noexcept {
	int64_t done = 0;
	while (done < bytes) {
		const ssize_t n = ::pread(fd, buf + done, static_cast<size_t>(bytes - done),
		                          static_cast<off_t>(offset + done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0)
			break;
		done += n;
	}
	return static_cast<ssize_t>(done);
}

// Writes the records of the window that the actions changed into the list's copy,
// at their own offsets, only within the copy (a write past its end would make it
// grow). The copy is synced when it is put in place.
Status write_back(Walk &walk, const Window &window, int64_t offset, int64_t bytes) noexcept {
	struct stat st{};
	if (::fstat(walk.copy_fd, &st) != 0)
		return Status::FromErrno(KLIB_ERR_WRITE);
	for (int64_t at = 0; at < bytes && offset + at + kRecordSize <= st.st_size; at += kRecordSize) {
		if (std::memcmp(window.data.get() + at, window.original.get() + at, kRecordSize) == 0)
			continue;
		if (::pwrite(walk.copy_fd, window.data.get() + at, kRecordSize, static_cast<off_t>(offset + at)) !=
		    kRecordSize)
			return Status::FromErrno(KLIB_ERR_WRITE);
		walk.changed = true;
	}
	return Status::Ok();
}

// Reads one window, walks its whole records and writes back what changed. *ended
// is set when the list held less than the window (it shrank): the walk ends there.
int read_and_walk(Walk &walk, Window &window, int fd, int64_t offset, int64_t bytes, bool *ended,
                  Status *st) noexcept {
	const ssize_t got = read_at(fd, window.data.get(), bytes, offset);
	if (got < 0) {
		*st = Status::FromErrno(KLIB_ERR_READ);
		KORA_LOG_ERRNO(LOG_ERR, st->sys_errno(), "read() failed!! errno=[%d/%m]", st->sys_errno());
		return kGoOn;
	}
	*ended = got < bytes;
	const int64_t whole = got / kRecordSize * kRecordSize;
	if (walk.copy_fd >= 0)
		std::memcpy(window.original.get(), window.data.get(), static_cast<size_t>(whole));
	const int outcome = walk_window(walk, window.data.get(), offset, whole / kRecordSize, st);
	if (walk.copy_fd >= 0 && st->ok())
		*st = write_back(walk, window, offset, whole);
	return outcome;
}

// True when the mode has what it needs: its argument, an output for the copies, a
// callback for mode 0, and for mode 3 a writable shared file opened for writing.
bool mode_is_usable(const AUTOBLOCKMMAPPARAM &param, int fd_out, const void *arg) noexcept {
	switch (param.iMode) {
	case AUTOBLOCK_MODE_CALLBACK:  // the argument is the caller's own business
		return param.pfnRecord != nullptr;
	case AUTOBLOCK_MODE_COPY_UNLESS:
	case AUTOBLOCK_MODE_COPY_UNLISTED:
		return arg != nullptr && fd_out >= 0;
	case AUTOBLOCK_MODE_ZERO_MATCH:
		return arg != nullptr && (param.iProt & PROT_WRITE) != 0 &&
		       (param.iMapFlags & MAP_SHARED) != 0 && (param.iOpenFlags & O_ACCMODE) == O_RDWR;
	case AUTOBLOCK_MODE_FIND:
		return arg != nullptr;
	default:
		return false;
	}
}

// Changes made by an action reach the list where a mapping's would have.
bool writes_back(const AUTOBLOCKMMAPPARAM &param) noexcept {
	return (param.iProt & PROT_WRITE) != 0 && (param.iMapFlags & MAP_SHARED) != 0 &&
	       (param.iOpenFlags & O_ACCMODE) == O_RDWR;
}

Status bad_parameters() noexcept {
	KORA_LOG_ERR("Bad parameters");
	return Status::Fail(KLIB_ERR_BAD_PARAMETER);
}

// The windows of the file: whole 64 KiB windows, then the rest's whole records.
Status walk_file(Walk &walk, int fd, int64_t size, int *result) noexcept {
	Window window;
	if (walk.copy_fd >= 0)
		window.original.reset(new (std::nothrow) char[kWindowSize]);
	if (!window.data || (walk.copy_fd >= 0 && !window.original))
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	for (int64_t offset = 0; offset < size; offset += kWindowSize) {
		const int64_t bytes = std::min<int64_t>(kWindowSize, size - offset) / kRecordSize * kRecordSize;
		if (bytes == 0)
			break;
		if (offset + bytes <= walk.param.cbStart)
			continue;  // ends before the start: never read
		Status st;
		bool ended = false;
		if (read_and_walk(walk, window, fd, offset, bytes, &ended, &st) == kStop && st.ok()) {
			*result = 1;
			return walk.out->flush();
		}
		if (!st.ok())
			return st;
		if (ended)
			break;
	}
	*result = walk.param.iMode == AUTOBLOCK_MODE_COPY_UNLESS ? (walk.matched ? 0 : 1) : 0;
	return walk.out->flush();
}

// The list opened for the walk, for reading only (nothing is written through it):
// never through a link, never waiting on a FIFO, never created or emptied (a
// missing list is KLIB_ERR_NO_SUCH_FILE), a regular file.
Status open_list(const AUTOBLOCKMMAPPARAM &param, UniqueFd &fd) noexcept {
	const int flags = (param.iOpenFlags & ~(O_ACCMODE | O_CREAT | O_TRUNC | O_EXCL)) | O_RDONLY |
	                  O_NOFOLLOW | O_NONBLOCK;
	fd = UniqueFd(robust_open(param.szPath, flags));
	if (!fd)
		return Status::FromErrno(errno == ENOENT ? KLIB_ERR_NO_SUCH_FILE : KLIB_ERR_OPEN);
	struct stat st{};
	if (::fstat(fd.get(), &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	if (!S_ISREG(st.st_mode))
		return Status::Fail(KLIB_ERR_OPEN, EINVAL);
	return Status::Ok();
}

// The walk's lock, root's alone (autoblock_internal.hpp): the writers' lock for a
// walk that writes changes back (it replaces the list), else the openers' lock as
// the parameters ask. Never a flock on the list, which everybody may read and so
// could hold.
Status lock_walk(const AUTOBLOCKMMAPPARAM &param, bool write_back, SettingsLock &lock) noexcept {
	const int operation = (param.iLockOp & LOCK_SH) != 0 ? LOCK_SH : LOCK_EX;
	Status st = write_back ? take_writers_lock(param.szPath, &lock)
	                       : take_openers_lock(param.szPath, operation, &lock);
	if (!st.ok())
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "Open and lock [%s] failed exceeds try count for %d(%m)",
		               param.szPath, st.sys_errno());
	return st;
}

// Copies the whole file `in` (every byte, those no walk looks at included) into `out`.
Status copy_whole(int in, int out) noexcept {
	std::unique_ptr<char[]> buf(new (std::nothrow) char[kWindowSize]);
	if (!buf)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	for (int64_t offset = 0;; offset += kWindowSize) {
		const ssize_t got = read_at(in, buf.get(), kWindowSize, offset);
		if (got < 0)
			return Status::FromErrno(KLIB_ERR_READ);
		if (got > 0 && write_full(out, buf.get(), static_cast<size_t>(got)) != 0)
			return Status::FromErrno(KLIB_ERR_WRITE);
		if (got < kWindowSize)
			return Status::Ok();
	}
}

// The attributes of the list's copy: the list's owner and mode, without write
// permission for others than its owner (everybody reads a list, only its owner
// writes it).
FileAttributes copy_attributes(const struct stat &st) noexcept {
	FileAttributes attrs = FileAttributes::like(st);
	attrs.mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
	return attrs;
}

// A walk whose changes go back to the list: the list `fd` copied whole, the changed
// records written into the copy, and the copy put in place when a record changed
// (else the list stays as it is). After a failure the list stays and no copy is left.
Status walk_into_copy(Walk &walk, int fd, const struct stat &st, int64_t size, int *result) noexcept {
	AtomicFile copy;
	if (Status s = copy.open(walk.param.szPath, copy_attributes(st)); !s.ok())
		return s;
	if (Status s = copy_whole(fd, copy.fd()); !s.ok())
		return s;
	walk.copy_fd = copy.fd();
	if (Status s = walk_file(walk, fd, size, result); !s.ok())
		return s;
	if (!walk.changed) {
		copy.abandon();
		return Status::Ok();
	}
	Status s = copy.commit();
	if (s.code() == KLIB_ERR_RENAME)
		copy.abandon();  // a change that is not in the list is none
	return s;
}

}  // namespace

Status walk(const AUTOBLOCKMMAPPARAM *param, const WalkRules &rules, int fd_out, void *arg,
            int *result) noexcept {
	if (param == nullptr || param->cbFile <= 0 || param->szPath == nullptr ||
	    !mode_is_usable(*param, fd_out, arg))
		return bad_parameters();
	const bool write_back = writes_back(*param);
	SettingsLock lock;
	if (!rules.lock_held)
		if (Status st = lock_walk(*param, write_back, lock); !st.ok())
			return st;
	UniqueFd fd;
	if (Status st = open_list(*param, fd); !st.ok())
		return st;
	// The size is the open file's own, taken under the lock: a list replaced since the
	// caller looked at it is never read beyond its end.
	struct stat st{};
	if (::fstat(fd.get(), &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	Output out(fd_out);
	Walk w{*param, rules.expire_seconds, fd_out, arg, &out, -1};
	const int64_t size = std::min<int64_t>(param->cbFile, st.st_size);
	if (write_back)
		return walk_into_copy(w, fd.get(), st, size, result);
	return walk_file(w, fd.get(), size, result);
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int AutoBlockIMmapProcess(const AUTOBLOCKMMAPPARAM *pParam, int fdOut,
                                                 void *pArg) {
	int result = 0;
	const kora::autoblock::WalkRules rules{pParam != nullptr ? pParam->cSecExpire : 0, false};
	kora::Status st = kora::autoblock::walk(pParam, rules, fdOut, pArg, &result);
	return st.ok() ? result : KORA_FAIL(st);
}
