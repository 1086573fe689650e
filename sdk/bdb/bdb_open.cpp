// bdb_open.cpp - KORABDbOpen: opens a cache file as a btree, safely in a
// world-writable directory.
//
// The path is opened and checked first (no symbolic link followed, a regular file,
// owned by root or by the caller; created 0600 when asked), and the library is
// then given that very file through its /proc/self/fd name, so nobody can swap the
// path between the check and the library's own opens (it opens the name several
// times). Opening through the descriptor also keeps the library from creating the
// file beside the path under a temporary name. Opens of one file by several
// processes are serialised by a lock held while the library opens it, so a new
// file is initialised once: root's opens by a lock only root can take. The caches open their live files without it: those are
// never created or initialised at their paths (a build fills a new set in a private
// directory and renames it over them, whole, while it holds the cache's lock
// exclusive, and the caches open their live files only while they hold it).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <syslog.h>
#include <utility>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "core/fd.hpp"
#include "core/settings_file.hpp"
#include "lock/lock_table.hpp"

namespace {

using kora::Status;

// Mode of a file the open creates: the caches hold password hashes.
constexpr mode_t kCacheMode = 0600;

// The caller's open flags the check uses: access mode and creation; never follow a
// link, never wait on a FIFO planted at the path.
int check_flags(int flags) noexcept {
	return (flags & (O_ACCMODE | O_CREAT | O_EXCL)) | O_NOFOLLOW | O_NONBLOCK;
}

// Refuses what must not be a cache: a non-regular file, or one that another user
// owns (who could then read it or plant records in it).
Status check_file(const struct stat &st) noexcept {
	if (!S_ISREG(st.st_mode))
		return Status::Fail(KLIB_ERR_INVALID_ARGUMENT, EINVAL);
	if (st.st_uid != 0 && st.st_uid != geteuid())
		return Status::Fail(KLIB_ERR_PERMISSION, EACCES);
	return Status::Ok();
}

// Opens and checks the path; the descriptor and the file's status on success.
Status open_checked(const char *path, int flags, kora::UniqueFd *fd, struct stat *st) noexcept {
	kora::UniqueFd opened(kora::robust_open(path, check_flags(flags), kCacheMode));
	if (!opened)
		return Status::FromErrno(kora::bdb::open_code(errno));
	if (fstat(opened.get(), st) != 0)
		return Status::FromErrno(KLIB_ERR_OPEN);
	Status st_check = check_file(*st);
	if (!st_check.ok()) {
		KORA_LOG_FAILURE(st_check, "refuse cache file", path);
		return st_check;
	}
	*fd = std::move(opened);
	return Status::Ok();
}

// The flags the library opens the checked file with. O_EXCL and O_NOFOLLOW applied
// to the path only. An empty file (just created, or left empty) is one the library
// can only initialise when asked to truncate it; without O_CREAT it is no btree.
Status library_flags(int flags, const struct stat &st, int *out) noexcept {
	flags &= ~(O_EXCL | O_NOFOLLOW);
	if (st.st_size == 0) {
		if ((flags & O_CREAT) == 0)
			return Status::Fail(KLIB_ERR_INVALID_ARGUMENT, EINVAL);
		flags |= O_TRUNC;
	}
	*out = flags;
	return Status::Ok();
}

// The page cache a handle of a file of `size` bytes gets: the library's default
// (256 KiB) for a small file; a file up to kWholeFileCache is held whole, so a walk
// or a run of look-ups over it reads each page once instead of again and again as
// the default cache evicts it; a larger file gets the default again (its look-ups
// touch a few pages each, and a bigger cache costs every open its set-up).
constexpr off_t kDefaultCache = 256 * 1024;
constexpr off_t kWholeFileCache = 2 * 1024 * 1024;

u_int32_t cache_bytes(off_t size) noexcept {
	return size > kDefaultCache && size <= kWholeFileCache ? static_cast<u_int32_t>(size) : 0;  // 0: the default
}

// Opens the checked file (of `size` bytes) as a btree; duplicate keys when fDup is
// exactly 1.
Status open_btree(int fd, int flags, int fDup, off_t size, DB **db) noexcept {
	static constexpr char kFdDir[] = "/proc/self/fd/";
	char name[32];
	std::memcpy(name, kFdDir, sizeof kFdDir - 1);
	char *end = std::to_chars(name + sizeof kFdDir - 1, name + sizeof name - 1, fd).ptr;  // an int always fits
	*end = '\0';
	BTREEINFO info{};
	info.flags = fDup == KORA_BDB_DUPLICATES ? R_DUP : 0;
	info.cachesize = cache_bytes(size);
	*db = dbopen(name, flags, kCacheMode, DB_BTREE, &info);
	if (*db == nullptr)
		return Status::FromErrno(kora::bdb::open_code(errno));
	return Status::Ok();
}

// Serialises the opens of one file while the library opens it: of two first opens
// of a new (empty) cache only one may initialise it, and none may read it
// half-initialised. Released once the library has opened the file. Root's opens
// take a lock only root can take that stands for the file (lock/lock_table.hpp,
// take_file_lock): any user who can read a cache file could take its own flock and
// keep it. A caller that is not root takes the flock of the file itself.
class OpenLock {
 public:
	explicit OpenLock(int fd) noexcept : fd_(fd) {}
	OpenLock(const OpenLock &) = delete;
	OpenLock &operator=(const OpenLock &) = delete;
	~OpenLock() {
		if (own_flock_)
			(void)flock(fd_, LOCK_UN);  // cannot fail on a valid descriptor; the close would drop it anyway
	}
	Status take(const char *path) noexcept {
		if (kora::caller_is_root())
			return kora::take_file_lock(path, LOCK_EX, kWaitMs, &lock_);
		return take_own_flock();
	}

 private:
	// An open that initialises a cache writes its first pages: a holder still at it
	// after a minute is hung.
	static constexpr int kWaitMs = 60 * 1000;

	Status take_own_flock() noexcept {
		const int taken = kora::take_flock_within(fd_, LOCK_EX, kWaitMs);
		if (taken != 1)
			return taken == 0 ? Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EWOULDBLOCK) : Status::FromErrno(KLIB_ERR_OPEN);
		own_flock_ = true;
		return Status::Ok();
	}

	int fd_;
	bool own_flock_ = false;
	kora::SettingsLock lock_;
};

// Whether an open takes the open lock: every open but that of a file its caller
// knows is never initialised at its path (kora::bdb::open_complete_file).
enum class Initialising { kMayBe, kNever };

Status open_handle(const char *path, int flags, int fDup, Initialising initialising, KORABDB *handle) noexcept {
	kora::UniqueFd fd;
	struct stat st;
	Status status = open_checked(path, flags, &fd, &st);
	if (!status.ok())
		return status;
	OpenLock lock(fd.get());
	if (initialising == Initialising::kMayBe) {
		status = lock.take(path);
		if (status.ok() && fstat(fd.get(), &st) != 0)  // its size now that nobody initialises it
			status = Status::FromErrno(KLIB_ERR_OPEN);
	}
	int db_flags = 0;
	if (status.ok())
		status = library_flags(flags, st, &db_flags);
	if (status.ok() && st.st_size > 0 && !kora::bdb::holds_btree_meta(fd.get())) {
		status = Status::Fail(KLIB_ERR_INVALID_ARGUMENT, EINVAL);  // as the library answers
		KORA_LOG(LOG_NOTICE, "%s holds no btree", path);
	}
	if (status.ok())
		status = open_btree(fd.get(), db_flags, fDup, st.st_size, &handle->pDB);
	if (!status.ok())
		return status;
	handle->fdChecked = fd.release();
	handle->cbOpened = st.st_size;
	return Status::Ok();
}

Status open_new_handle(const char *path, int flags, int duplicates, Initialising initialising,
                       KORABDB **out) noexcept {
	kora::bdb::HandleOwner handle(static_cast<KORABDB *>(std::calloc(1, sizeof(KORABDB))));
	if (!handle)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	handle->fdChecked = -1;
	Status status = open_handle(path, flags, duplicates, initialising, handle.get());
	if (!status.ok()) {
		if (status.code() == KLIB_ERR_OPEN)
			KORA_LOG_ERRNO(LOG_NOTICE, status.sys_errno(), "errno=%d/%m, dbopen failed.", status.sys_errno());
		return status;
	}
	handle->iCursorType = KORA_BDB_CURSOR_NEXT;
	*out = handle.release();
	return Status::Ok();
}

}  // namespace

namespace kora::bdb {

Status open_file(const char *path, int flags, int duplicates, KORABDB **out) noexcept {
	return open_new_handle(path, flags, duplicates, Initialising::kMayBe, out);
}

Status open_complete_file(const char *path, int duplicates, KORABDB **out) noexcept {
	return open_new_handle(path, O_RDWR, duplicates, Initialising::kNever, out);
}

off_t opened_size(const KORABDB &handle) noexcept { return handle.cbOpened; }

Status file_status(const KORABDB &handle, struct stat *st) noexcept {
	return ::fstat(handle.fdChecked, st) == 0 ? Status::Ok() : Status::FromErrno(KLIB_ERR_STAT);
}

Status set_file_mode(const KORABDB &handle, mode_t mode) noexcept {
	return ::fchmod(handle.fdChecked, mode) == 0 ? Status::Ok() : Status::FromErrno(KLIB_ERR_OPEN);
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT KORABDB *KORABDbOpen(const char *szPath, int iFlags, int fDup) {
	if (szPath == nullptr || szPath[0] == '\0') {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return nullptr;
	}
	KORABDB *handle = nullptr;
	Status status = kora::bdb::open_file(szPath, iFlags, fDup, &handle);
	if (!status.ok()) {
		KORA_FAIL(status);
		return nullptr;
	}
	return handle;
}
