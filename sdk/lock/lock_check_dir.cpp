// lock_check_dir.cpp - makes sure /tmp/lock/ and every lock file are root's alone
// before a lock is taken, so that no other local user can open a lock file and hold
// its flock against root.
//
// /tmp is everybody's: another user may have put anything at /tmp/lock first (a
// directory of its own, a link, a FIFO, a file). Such a plant is never followed,
// never opened and never waited on: it is moved aside to an unpredictable name and
// root's own directory is made in its place (logged), so the plant neither stops
// nor steers root. Inside root's directory only root can create entries, but files
// made by older releases (mode 0644 or 0666) could be opened by anyone, and whoever
// opened one keeps its descriptor: every lock file that is not root's with no bits
// for group and others is replaced by a fresh one (a rename over it), so a flock on
// the old file holds nothing any more.
//
// Only root takes these locks: a caller that is not root could not open root's
// files, and one that could would let every other user block root. Such a caller
// gets KLIB_ERR_PERMISSION at once and nothing is created or moved.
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

#include "core/atomic_file.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

// Rounds of "move the plant aside, make the directory" before giving up: another
// user has to win a race against root's mkdir in every one of them.
constexpr int kDirAttempts = 8;

// What stands at the lock path.
enum class LockDirState { kMissing, kTrusted, kPlanted, kUnknown };

// Whether `st` is root's and gives group and others no access at all (lock files),
// or no write access (the directory, which stays 0755).
bool root_only(const struct stat &st) noexcept { return st.st_uid == 0 && (st.st_mode & 077) == 0; }
bool root_writable_only(const struct stat &st) noexcept {
	return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A directory is trusted when root owns it and nobody else may write in it; lstat,
// so a link planted there is no directory.
LockDirState lock_dir_state(struct stat *st) noexcept {
	if (lstat(kLockDir, st) != 0)
		return errno == ENOENT ? LockDirState::kMissing : LockDirState::kUnknown;
	return S_ISDIR(st->st_mode) && root_writable_only(*st) ? LockDirState::kTrusted : LockDirState::kPlanted;
}

// What a plant is, for the log.
const char *kind_of(mode_t mode) noexcept {
	switch (mode & S_IFMT) {
	case S_IFDIR: return "directory";
	case S_IFLNK: return "symbolic link";
	case S_IFIFO: return "FIFO";
	case S_IFREG: return "file";
	case S_IFSOCK: return "socket";
	default: return "device";
	}
}

// Moves whatever stands at `path` (never followed) to "<path>.aside.<random>", never
// over anything: another user could have planted that name too.
Status move_aside(const char *path, const struct stat &st) noexcept {
	for (int attempt = 0; attempt < 8; ++attempt) {
		unsigned char bytes[6];
		if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
			return Status::FromErrno(KLIB_ERR_LOCK_DIR);
		char aside[128];
		std::snprintf(aside, sizeof aside, "%s.aside.%02x%02x%02x%02x%02x%02x", path, bytes[0], bytes[1],
		              bytes[2], bytes[3], bytes[4], bytes[5]);
		if (renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0) {
			KORA_LOG(LOG_WARNING, "%s was a %s of uid %u, mode %04o: moved to %s", path, kind_of(st.st_mode),
			         static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777), aside);
			return Status::Ok();
		}
		if (errno == ENOENT)
			return Status::Ok();  // gone meanwhile: the name is free
		if (errno != EEXIST)
			return Status::FromErrno(KLIB_ERR_LOCK_DIR);
	}
	return Status::Fail(KLIB_ERR_LOCK_DIR, EEXIST);
}

// Makes the directory, root's 0755 whatever the umask. In sticky /tmp nobody else
// can move root's new directory away before the chmod. EEXIST: something else took
// the name first (the caller looks again).
Status make_lock_dir() noexcept {
	if (mkdir(kLockDir, 0700) != 0)
		return Status::FromErrno(KLIB_ERR_LOCK_DIR);
	if (chmod(kLockDir, 0755) != 0)
		return Status::FromErrno(KLIB_ERR_LOCK_DIR);
	return Status::Ok();
}

// One round: Ok once the trusted directory is there (then *ready is true and *seen
// holds what lstat said of it), or after a step that calls for another look.
Status settle_lock_dir(bool *ready, struct stat *seen) noexcept {
	struct stat st{};
	switch (lock_dir_state(&st)) {
	case LockDirState::kTrusted:
		*ready = true;
		*seen = st;
		return Status::Ok();
	case LockDirState::kPlanted:
		return move_aside(kLockDir, st);
	case LockDirState::kMissing:
		if (Status made = make_lock_dir(); !made.ok() && made.sys_errno() != EEXIST)
			return made;
		return Status::Ok();
	case LockDirState::kUnknown:
		break;
	}
	return Status::FromErrno(KLIB_ERR_LOCK_DIR);
}

}  // namespace

bool caller_is_root() noexcept { return geteuid() == 0; }

namespace {

// ensure_lock_dir for a caller known to be root; *seen receives what lstat said of the
// trusted directory.
Status settle_as_root(struct stat *seen) noexcept {
	Status st;
	for (int round = 0; round < kDirAttempts && st.ok(); ++round) {
		bool ready = false;
		st = settle_lock_dir(&ready, seen);
		if (ready)
			return Status::Ok();
	}
	if (st.ok())
		st = Status::Fail(KLIB_ERR_LOCK_DIR, EEXIST);  // planted again after every round
	KORA_LOG_FAILURE(st, "create the lock directory", kLockDir);
	return st;
}

}  // namespace

Status ensure_lock_dir() noexcept {
	if (!caller_is_root())
		return Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	struct stat seen;
	return settle_as_root(&seen);
}

namespace {

// Puts a new, empty lock file of root's, mode 0600, at `path`. A missing file is
// only created while the name is free (another root process that made it first
// wins, and may already hold it); anything else there is replaced, never followed.
Status put_lock_file(const char *path, Placement placement) noexcept {
	AtomicFile out;
	Status st = out.open(path, FileAttributes::owned(0, 0, 0600));
	if (st.ok())
		st = out.commit(placement);
	if (placement == Placement::kCreateOnly && st.code() == KLIB_ERR_RENAME && st.sys_errno() == EEXIST)
		return Status::Ok();
	return st;
}

// Makes `path` a lock file of root's alone: kept when it is one, created when
// missing, replaced (a directory moved aside first) when it is anything else.
Status ensure_lock_file(const char *path) noexcept {
	struct stat st{};
	Status result;
	if (lstat(path, &st) != 0) {
		result = errno == ENOENT ? put_lock_file(path, Placement::kCreateOnly) : Status::FromErrno(KLIB_ERR_OPEN);
	} else if (S_ISREG(st.st_mode) && root_only(st)) {
		return Status::Ok();
	} else {
		KORA_LOG(LOG_WARNING, "%s was a %s of uid %u, mode %04o: replaced by root's own lock file", path,
		         kind_of(st.st_mode), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
		if (S_ISDIR(st.st_mode))
			result = move_aside(path, st);
		if (result.ok())
			result = put_lock_file(path, Placement::kReplace);
	}
	if (!result.ok()) {
		result = Status::Fail(KLIB_ERR_OPEN, result.sys_errno());
		KORA_LOG_FAILURE(result, "create the lock file", path);
	}
	return result;
}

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

long long nanoseconds_since(const struct timespec &then, const struct timespec &now) noexcept {
	return (static_cast<long long>(now.tv_sec) - then.tv_sec) * 1000000000LL + (now.tv_nsec - then.tv_nsec);
}

// Remembers the directory after a complete check, as `st` (lstat) saw it before its
// entries were checked, unless it changed too recently. A change made since shows as
// other times at the next check, which then checks every entry again.
void remember_dir(const struct stat &st) noexcept {
	struct timespec now{};
	g_dir_seen.valid = false;
	if (clock_gettime(CLOCK_REALTIME, &now) != 0)
		return;
	if (nanoseconds_since(st.st_mtim, now) < kSettledNanoseconds ||
	    nanoseconds_since(st.st_ctim, now) < kSettledNanoseconds)
		return;
	g_dir_seen = DirSeen{true, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

}  // namespace

Status check_lock_dir() noexcept {
	if (!caller_is_root())
		return Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	return check_lock_dir_as_root();
}

Status check_lock_dir_as_root() noexcept {
	struct stat st;
	if (g_dir_seen.valid && lstat(kLockDir, &st) == 0 && dir_unchanged(st))
		return Status::Ok();
	if (Status st_dir = settle_as_root(&st); !st_dir.ok())
		return st_dir;
	for (KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry)
		if (Status st_file = ensure_lock_file(entry->szPath); !st_file.ok())
			return st_file;
	remember_dir(st);
	return Status::Ok();
}

}  // namespace kora

extern "C" KORA_EXPORT int KLIBFileLockCheckDir(void) {
	if (kora::Status st = kora::check_lock_dir(); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
