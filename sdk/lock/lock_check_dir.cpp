// lock_check_dir.cpp - makes sure /tmp/lock/ and every lock file exist before a
// lock is taken. Nothing here follows a symbolic link planted at a lock path: a
// link or other non-regular file where a lock file belongs makes the check fail
// instead of creating or truncating whatever the link points to.
//
// Every lock request runs the check. Once every file was found in place, the
// directory's identity and times are remembered: while they stay the same no entry
// was created, removed or renamed there, so later checks stat the directory alone.
// Times younger than 100 ms are not trusted (a change within the same clock tick
// would leave them equal).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

// True when a real directory (not a link to one) stands at the lock path.
bool lock_dir_exists() noexcept {
	struct stat st;
	return lstat(kLockDir, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the lock directory when it is missing. The mode is set with chmod
// afterwards so it does not depend on the umask. An existing directory is not
// changed; a symbolic link there is not a directory. Another process may create
// the directory between the check and mkdir: its directory serves as well.
Status ensure_lock_dir() noexcept {
	if (lock_dir_exists())
		return Status::Ok();
	bool made = mkdir(kLockDir, 0700) == 0;
	if (!made && errno == EEXIST && lock_dir_exists())
		return Status::Ok();
	if (!made || chmod(kLockDir, 0755) != 0) {
		Status failed = Status::FromErrno(KLIB_ERR_LOCK_DIR);
		KORA_LOG_FAILURE(failed, "create the lock directory", kLockDir);
		return failed;
	}
	return Status::Ok();
}

// Creates one empty lock file unless a regular file is there. O_NOFOLLOW refuses a
// planted link; O_NONBLOCK keeps a planted FIFO from blocking the open; no O_TRUNC,
// the file is never written.
Status ensure_lock_file(const char *path) noexcept {
	struct stat st;
	if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
		return Status::Ok();
	UniqueFd fd(robust_open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666));
	if (fd && fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode))
		errno = EINVAL;  // something else than a regular file stands there
	if (!fd || !S_ISREG(st.st_mode)) {
		Status failed = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(failed, "create the lock file", path);
		return failed;
	}
	return Status::Ok();
}

}  // namespace

namespace {

// The directory as the last complete check left it.
struct DirSeen {
	bool valid = false;
	dev_t dev = 0;
	ino_t ino = 0;
	struct timespec mtime{};
	struct timespec ctime{};
};

DirSeen g_dir_seen;

constexpr long long kSettledNanoseconds = 100LL * 1000 * 1000;

bool same_times(const struct timespec &a, const struct timespec &b) noexcept {
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool dir_unchanged(const struct stat &st) noexcept {
	return g_dir_seen.valid && S_ISDIR(st.st_mode) && st.st_dev == g_dir_seen.dev &&
	       st.st_ino == g_dir_seen.ino && same_times(st.st_mtim, g_dir_seen.mtime) &&
	       same_times(st.st_ctim, g_dir_seen.ctime);
}

// Remembers the directory after a complete check, unless it changed too recently.
void remember_dir() noexcept {
	struct stat st;
	struct timespec now{};
	g_dir_seen.valid = false;
	if (lstat(kLockDir, &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
		return;
	const long long age = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL +
	                      (now.tv_nsec - st.st_mtim.tv_nsec);
	const long long change_age = (static_cast<long long>(now.tv_sec) - st.st_ctim.tv_sec) * 1000000000LL +
	                             (now.tv_nsec - st.st_ctim.tv_nsec);
	if (age < kSettledNanoseconds || change_age < kSettledNanoseconds)
		return;
	g_dir_seen = DirSeen{true, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

}  // namespace

Status check_lock_dir() noexcept {
	struct stat st;
	if (lstat(kLockDir, &st) == 0 && dir_unchanged(st))
		return Status::Ok();
	if (Status st_dir = ensure_lock_dir(); !st_dir.ok())
		return st_dir;
	for (KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry)
		if (Status st_file = ensure_lock_file(entry->szPath); !st_file.ok())
			return st_file;
	remember_dir();
	return Status::Ok();
}

}  // namespace kora

extern "C" KORA_EXPORT int KLIBFileLockCheckDir(void) {
	if (kora::Status st = kora::check_lock_dir(); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
