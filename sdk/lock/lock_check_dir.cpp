// lock_check_dir.cpp - makes sure /tmp/lock/ and every lock file exist before a
// lock is taken. Nothing here follows a symbolic link planted at a lock path: a
// link or other non-regular file where a lock file belongs makes the check fail
// instead of creating or truncating whatever the link points to. A lock directory
// that another user made first (or that others may write in) is never used: any
// user could hold or replace the locks in it.
//
// Every lock request runs the check. Once every file was found in place, the
// directory's identity and times are remembered: while they stay the same no entry
// was created, removed or renamed there, so later checks stat the directory alone.
// Times younger than 100 ms are not trusted (a change within the same clock tick
// would leave them equal).
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/export.hpp"
#include "core/report.hpp"
#include "core/fd.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

// What stands at the lock path.
enum class LockDirState { kMissing, kTrusted, kForeign, kOther };

// A directory is trusted when root or this process's user owns it and nobody else
// may write in it; lstat, so a link planted there is no directory.
LockDirState lock_dir_state() noexcept {
	struct stat st;
	if (lstat(kLockDir, &st) != 0)
		return errno == ENOENT ? LockDirState::kMissing : LockDirState::kOther;
	if (!S_ISDIR(st.st_mode))
		return LockDirState::kOther;
	bool owned = st.st_uid == 0 || st.st_uid == geteuid();
	return owned && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? LockDirState::kTrusted : LockDirState::kForeign;
}

// Moves a foreign lock directory aside to "/tmp/lock.aside.<random>", never over
// anything (another user could have planted the name).
bool move_aside() noexcept {
	for (int attempt = 0; attempt < 8; ++attempt) {
		unsigned char bytes[6];
		if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
			return false;
		char aside[64];
		std::snprintf(aside, sizeof aside, "%s.aside.%02x%02x%02x%02x%02x%02x", kLockDir, bytes[0], bytes[1], bytes[2],
		              bytes[3], bytes[4], bytes[5]);
		if (renameat2(AT_FDCWD, kLockDir, AT_FDCWD, aside, RENAME_NOREPLACE) == 0) {
			KORA_LOG(LOG_WARNING, "%s was another user's or writable by others: moved to %s", kLockDir, aside);
			return true;
		}
		if (errno != EEXIST)
			return false;
	}
	return false;
}

// Makes the directory, root's (or this user's) 0755 whatever the umask.
bool make_lock_dir() noexcept {
	if (mkdir(kLockDir, 0700) != 0)
		return errno == EEXIST && lock_dir_state() == LockDirState::kTrusted;
	return chmod(kLockDir, 0755) == 0;
}

}  // namespace

// Another process may create the directory between the check and mkdir: its
// directory serves as well, once it passes the same check.
Status ensure_lock_dir() noexcept {
	LockDirState state = lock_dir_state();
	if (state == LockDirState::kTrusted)
		return Status::Ok();
	bool ready = false;
	if (state == LockDirState::kForeign)
		ready = move_aside() && make_lock_dir();
	else if (state == LockDirState::kMissing)
		ready = make_lock_dir();
	else
		errno = ENOTDIR;
	if (!ready) {
		Status failed = Status::FromErrno(KLIB_ERR_LOCK_DIR);
		KORA_LOG_FAILURE(failed, "create the lock directory", kLockDir);
		return failed;
	}
	return Status::Ok();
}

namespace {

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
