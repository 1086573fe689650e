// lock_check_dir.cpp - judges /tmp/lock before a lock is taken: root's directory,
// closed to others' writes, with every lock file in it root's alone, so that no
// other local user can open a lock file and hold its flock against root.
//
// The directory is judged through a descriptor (opened without following a link,
// without blocking, checked with fstat) and every lock file is then opened through
// that descriptor: nothing is used again by its path after the check. In the sticky
// /tmp a directory of root's cannot be moved or removed by anybody else, and the
// library never moves one, so the directory judged stays the one at /tmp/lock.
//
// Anything else found (nothing at all, another user's plant, a directory others may
// write in, a lock file that is not root's alone) is put right by
// settle_lock_dir (lock_dir_settle.cpp) under a lock only root can take. A lock
// file's number of names is not judged: a flock lives on the file, so a second
// name (a hard link a user made elsewhere) changes nothing about who can take it.
//
// Only root takes these locks: a caller that is not root could not open root's
// files, and one that could would let every other user block root. Such a caller
// gets KLIB_ERR_PERMISSION at once and nothing is created or moved.
//
// The first request of a process also removes the empty "<file>.lock" files an
// earlier build left beside the account files, which the system's account tools
// refuse (clear_left_account_locks, file_lock.cpp).
//
// Every lock request runs the check. Once every file was found in place, the
// directory's identity and times are remembered: while they stay the same no entry
// was created, removed or renamed there, so later checks look at the directory
// alone. Times younger than 100 ms are not trusted (a change within the same clock
// tick would leave them equal).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/export.hpp"
#include "lock/lock_table.hpp"

namespace kora {

bool caller_is_root() noexcept { return geteuid() == 0; }

bool is_roots_lock_file(const struct stat &st) noexcept {
	return kept_as_lock_file(st) && (st.st_mode & 077) == 0;
}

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
	return g_dir_seen.valid && st.st_dev == g_dir_seen.dev && st.st_ino == g_dir_seen.ino &&
	       same_times(st.st_mtim, g_dir_seen.mtime) && same_times(st.st_ctim, g_dir_seen.ctime);
}

long long nanoseconds_since(const struct timespec &then, const struct timespec &now) noexcept {
	return (static_cast<long long>(now.tv_sec) - then.tv_sec) * 1000000000LL + (now.tv_nsec - then.tv_nsec);
}

// Remembers the directory after a complete check, as `st` saw it before its entries
// were checked, unless it changed too recently. A change made since shows as other
// times at the next check, which then checks every entry again.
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

// Whether every table file stands in `dir` as root's alone.
bool table_files_in_place(int dir) noexcept {
	for (const KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry) {
		struct stat st{};
		if (fstatat(dir, lock_file_name(*entry), &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_roots_lock_file(st))
			return false;
	}
	return true;
}

// Opens what stands at /tmp/lock when it is a directory of root's that others may
// not write in: the descriptor and its status, else an empty descriptor. Never
// follows a link and never waits on a FIFO.
UniqueFd open_trusted_dir(struct stat *st) noexcept {
	UniqueFd dir(robust_open(kLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
	if (!dir || fstat(dir.get(), st) != 0 || !only_root_writes(*st))
		return UniqueFd();
	return dir;
}

}  // namespace

void forget_lock_dir() noexcept { g_dir_seen.valid = false; }

Status open_lock_dir(UniqueFd *dir) noexcept {
	if (!caller_is_root())
		return Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	static bool left_locks_cleared = false;  // once a process: only an earlier build made them
	if (!left_locks_cleared) {
		left_locks_cleared = true;
		clear_left_account_locks();
	}
	struct stat st{};
	UniqueFd found = open_trusted_dir(&st);
	if (found && (dir_unchanged(st) || table_files_in_place(found.get()))) {
		remember_dir(st);
		*dir = std::move(found);
		return Status::Ok();
	}
	g_dir_seen.valid = false;
	return settle_lock_dir(dir);
}

namespace {

// The directory judged when this process took the table locks it holds now.
UniqueFd g_kept_dir;

}  // namespace

Status LockDirRef::open() noexcept {
	if (g_kept_dir) {
		fd_ = g_kept_dir.get();
		return Status::Ok();
	}
	if (Status st = open_lock_dir(&owned_); !st.ok())
		return st;
	fd_ = owned_.get();
	return Status::Ok();
}

Status LockDirRef::open_again() noexcept {
	drop_kept_lock_dir();
	forget_lock_dir();
	owned_.close();
	fd_ = -1;
	return open();
}

void LockDirRef::keep_while_held() noexcept {
	if (!g_kept_dir && owned_)
		g_kept_dir = std::move(owned_);
}

void drop_kept_lock_dir() noexcept { (void)g_kept_dir.close(); }

Status check_lock_dir() noexcept {
	UniqueFd dir;
	return open_lock_dir(&dir);
}

}  // namespace kora

extern "C" KORA_EXPORT int KLIBFileLockCheckDir(void) {
	if (kora::Status st = kora::check_lock_dir(); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
