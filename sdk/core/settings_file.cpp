// settings_file.cpp - a settings file's root-only lock and its owner and mode (see
// settings_file.hpp for the rules).
#include "core/settings_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/mutex.hpp"

namespace kora {

namespace {

// Rounds of "open, find it is not root's own, replace it" before giving up: only
// another root process could keep putting a bad file back.
constexpr int kReplaceRounds = 3;
constexpr mode_t kLockFileMode = 0600;

int64_t now_ms() noexcept {
	struct timespec ts{};
	::clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool same_file(const struct stat &a, const struct stat &b) noexcept {
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the name `name` of `dir` while it still names the file `seen` (a link, or
// a file of another owner or mode), so that the next open creates root's own.
void remove_if_unchanged(int dir, const char *name, const struct stat &seen) noexcept {
	struct stat now{};
	if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, seen))
		(void)::unlinkat(dir, name, 0);
}

Status open_failure(const char *dir_path, const char *name) noexcept {
	const int code = errno == EACCES || errno == EPERM ? KLIB_ERR_PERMISSION : KLIB_ERR_OPEN;
	Status st = Status::FromErrno(code);
	KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "open %s/%s: %m, koraerr=0x%04X", dir_path, name,
	               static_cast<unsigned>(code));
	return st;
}

// Opens (creating) root's lock file `name` of `dir` into `fd`, mode 0600 whatever
// the umask, and its status into `st`. A file of root's at the name is the lock,
// whatever its mode or links (its mode is put right); anything else there is
// replaced first (by root; anyone else is refused).
Status open_lock_file(int dir, const char *dir_path, const char *name, UniqueFd &fd,
                      struct stat &st) noexcept {
	for (int round = 0; round < kReplaceRounds; ++round) {
		int opened;
		do {
			opened = ::openat(dir, name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
		} while (opened < 0 && errno == EINTR);
		fd = UniqueFd(opened);
		if (!fd) {
			if (errno != ELOOP || ::geteuid() != 0 || ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
				return open_failure(dir_path, name);
			remove_if_unchanged(dir, name, st);  // a link at the lock's name
			continue;
		}
		if (::fstat(fd.get(), &st) != 0) {
			Status status = Status::FromErrno(KLIB_ERR_STAT);
			KORA_LOG_FAILURE(status, "fstat the lock in", dir_path);
			return status;
		}
		if (kept_as_lock_file(st) && ::geteuid() == 0)
			return put_lock_mode_right(fd.get(), dir_path, name, st);
		fd = UniqueFd();
		if (::geteuid() != 0) {
			errno = EACCES;
			return open_failure(dir_path, name);
		}
		remove_if_unchanged(dir, name, st);
	}
	Status failed = Status::Fail(KLIB_ERR_OPEN, EEXIST);
	KORA_LOG(LOG_ERR, "replace %s/%s: put back again and again, koraerr=0x%04X", dir_path, name,
	         static_cast<unsigned>(failed.code()));
	return failed;
}

// True while the file `held` (an open file's status) is still the file named `name`
// in `dir`: a lock taken on a file that was replaced since it was opened guards
// nothing.
bool still_named(int dir, const char *name, const struct stat &held) noexcept {
	struct stat by_name{};
	return ::fstatat(dir, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, by_name);
}

// ---- Turns (settings_file.hpp) ----------------------------------------------------------

// The turn: the first byte of the lock file, as a record lock of type `type`.
struct flock turn_region(short type) noexcept {
	struct flock region{};
	region.l_type = type;
	region.l_whence = SEEK_SET;
	region.l_start = 0;
	region.l_len = 1;
	return region;
}

// Whether another process's writer holds the turn of the lock file `fd` (one that
// cannot be looked at holds nobody back).
bool writer_waits(int fd) noexcept {
	struct flock region = turn_region(F_WRLCK);
	return ::fcntl(fd, F_GETLK, &region) == 0 && region.l_type != F_UNLCK;
}

// The turn a waiting writer holds through `fd`, let go (errno kept) when it ends.
class WritersTurn {
 public:
	explicit WritersTurn(int fd) noexcept : fd_(fd) {}
	WritersTurn(const WritersTurn &) = delete;
	WritersTurn &operator=(const WritersTurn &) = delete;
	~WritersTurn() {
		if (!held_)
			return;
		const int saved = errno;
		struct flock region = turn_region(F_UNLCK);
		(void)::fcntl(fd_, F_SETLK, &region);
		errno = saved;
	}
	// Taken at each poll: the process's close of another descriptor of the file may
	// have let it go. Not had is no failure: the writer only waits unordered.
	void hold() noexcept {
		struct flock region = turn_region(F_RDLCK);
		held_ = ::fcntl(fd_, F_SETLK, &region) == 0 || held_;
	}

 private:
	int fd_;
	bool held_ = false;
};

// One attempt at the flock: 1 taken, 0 held by another (or, for a reader that
// waits at the turn, a writer waits), -1 another failure (errno set).
int try_flock(int fd, int operation, bool wait_at_turn) noexcept {
	if (wait_at_turn && writer_waits(fd))
		return 0;
	if (::flock(fd, operation | LOCK_NB) == 0)
		return 1;
	return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// Polls the flock until it is taken or `deadline` passes: 1 taken, 0 not in time,
// -1 a failure other than "held by another" (errno set). With `turns`, a writer that
// has to wait holds the turn while it polls, and a reader waits while one does.
int poll_flock(int fd, int operation, int64_t deadline, bool turns = false) noexcept {
	const bool writer = operation == LOCK_EX;
	WritersTurn turn(fd);
	for (;;) {
		const int taken = try_flock(fd, operation, turns && !writer);
		if (taken != 0 || now_ms() >= deadline)
			return taken;
		if (turns && writer)
			turn.hold();
		::usleep(1000);
	}
}

// ---- The locks this process holds ----------------------------------------------------
//
// One entry per lock file held, by the thread that took it: the descriptor that holds
// the flock and the number of holds on it. A second take of the same file by the same
// thread adds a hold; the last release closes the descriptor.

struct HeldLock {
	dev_t dev;
	ino_t ino;
	pid_t thread;
	pid_t process;  // that took it: a child forked since has the entry too
	int operation;  // LOCK_SH or LOCK_EX
	int holds;
	int fd;
};

NoThrowMutex g_held_mutex;

std::vector<HeldLock> &held_locks() noexcept {
	static std::vector<HeldLock> held;
	return held;
}

HeldLock *find_held(dev_t dev, ino_t ino, pid_t thread) noexcept {
	for (HeldLock &lock : held_locks())
		if (lock.dev == dev && lock.ino == ino && lock.thread == thread)
			return &lock;
	return nullptr;
}

// What a take finds among this thread's holds of the file `st`.
enum class Nested { kNone, kAdded, kRefused };

Nested add_nested_hold(const struct stat &st, int operation, pid_t thread) noexcept {
	std::lock_guard<NoThrowMutex> guard(g_held_mutex);
	HeldLock *lock = find_held(st.st_dev, st.st_ino, thread);
	if (lock == nullptr)
		return Nested::kNone;
	// A shared hold cannot become exclusive: flock would convert it, dropping it for
	// a moment, and the outer holder would not know.
	if (lock->operation == LOCK_SH && operation == LOCK_EX)
		return Nested::kRefused;
	++lock->holds;
	return Nested::kAdded;
}

// Records the flock just taken through `fd`; false (the descriptor left to the
// caller) when there is no memory for the entry.
bool record_hold(const struct stat &st, int operation, pid_t thread, int fd) noexcept {
	std::lock_guard<NoThrowMutex> guard(g_held_mutex);
	try {
		held_locks().push_back(HeldLock{st.st_dev, st.st_ino, thread, ::getpid(), operation, 1, fd});
	} catch (const std::bad_alloc &) {
		return false;
	}
	return true;
}

// The last hold of the lock file unlocks it, then closes it. The unlock is what lets
// go: a child forked by another thread while this one had the file open (taking the
// lock, or letting it go) has the descriptor too, which no table of the child names
// and its KLIBFileLockCloseAll therefore leaves open, and a close alone would leave
// the lock with that child for as long as it lives. A child that inherited the
// entry and never let go of it only closes its copy: the lock is its parent's.
void drop_hold(dev_t dev, ino_t ino, pid_t thread) noexcept {
	int fd = -1;
	bool ours = false;
	{
		std::lock_guard<NoThrowMutex> guard(g_held_mutex);
		std::vector<HeldLock> &held = held_locks();
		for (size_t i = 0; i < held.size(); ++i) {
			if (held[i].dev != dev || held[i].ino != ino || held[i].thread != thread)
				continue;
			if (--held[i].holds == 0) {
				fd = held[i].fd;
				ours = held[i].process == ::getpid();
				held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
			}
			break;
		}
	}
	if (fd < 0)
		return;
	if (ours)
		(void)::flock(fd, LOCK_UN);  // cannot fail on an open descriptor; the close would drop it anyway
	::close(fd);  // close is never retried
}

// Splits `path` into its directory, opened, and its last name.
Status open_directory_of(const char *path, UniqueFd *dir, std::string *dir_path,
                         std::string *name) noexcept {
	try {
		*dir_path = directory_of(path);
		const char *slash = std::strrchr(path, '/');
		*name = slash != nullptr ? slash + 1 : path;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	*dir = UniqueFd(robust_open(dir_path->c_str(), O_RDONLY | O_DIRECTORY));
	if (!*dir) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "open the directory", dir_path->c_str());
		return st;
	}
	return Status::Ok();
}

}  // namespace

int take_flock_within(int fd, int operation, int wait_ms) noexcept {
	return poll_flock(fd, operation, now_ms() + wait_ms);
}

bool kept_as_lock_file(const struct stat &st) noexcept { return S_ISREG(st.st_mode) && st.st_uid == 0; }

Status put_lock_mode_right(int fd, const char *dir_path, const char *name, const struct stat &st) noexcept {
	if ((st.st_mode & 07777) == kLockFileMode)
		return Status::Ok();
	if ((st.st_mode & 077) != 0)
		KORA_LOG(LOG_WARNING, "%s/%s was root's lock file of mode %04o: put to %04o", dir_path, name,
		         static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(kLockFileMode));
	if (::fchmod(fd, kLockFileMode) != 0)
		return open_failure(dir_path, name);
	return Status::Ok();
}

std::string settings_lock_path(const char *path) {
	// The rsync daemon's two files are changed together under one lock.
	if (std::strcmp(path, "/etc/rsyncd.secrets") == 0)
		return "/etc/rsyncd.conf.lock";
	return std::string(path) + ".lock";
}

bool only_root_writes(const struct stat &st) noexcept {
	return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Status SettingsLock::take(const char *path, int operation, int wait_ms) noexcept {
	try {
		return take_file(settings_lock_path(path).c_str(), operation, wait_ms);
	} catch (...) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

Status SettingsLock::take_file(const char *lock_path, int operation, int wait_ms) noexcept {
	release();
	UniqueFd dir;
	std::string dir_path;
	std::string name;
	if (Status st = open_directory_of(lock_path, &dir, &dir_path, &name); !st.ok())
		return st;
	struct stat st{};
	if (::fstat(dir.get(), &st) != 0) {
		Status status = Status::FromErrno(KLIB_ERR_STAT);
		KORA_LOG_FAILURE(status, "fstat the directory", dir_path.c_str());
		return status;
	}
	// Anyone who may write in the directory could plant the lock file's name.
	if (!only_root_writes(st)) {
		Status status = Status::Fail(KLIB_ERR_OPEN, EPERM);
		KORA_LOG(LOG_ERR, "no lock of root's in %s: others may write in it, koraerr=0x%04X",
		         dir_path.c_str(), static_cast<unsigned>(status.code()));
		return status;
	}
	return take_at(dir.get(), dir_path.c_str(), name.c_str(), operation, wait_ms);
}

Status SettingsLock::take_at(int dir, const char *dir_path, const char *name, int operation,
                             int wait_ms) noexcept {
	release();
	const int64_t deadline = now_ms() + wait_ms;
	const pid_t thread = ::gettid();
	for (;;) {
		UniqueFd fd;
		struct stat st{};
		Status opened = open_lock_file(dir, dir_path, name, fd, st);
		// On a file system mounted read-only nobody can replace the file: there is
		// no writer to take turns with, and the writer's own failure tells the rest.
		if (opened.sys_errno() == EROFS)
			return Status::Ok();
		if (!opened.ok())
			return opened;
		switch (add_nested_hold(st, operation, thread)) {
		case Nested::kAdded:
			held_ = true, nested_ = true, dev_ = st.st_dev, ino_ = st.st_ino, thread_ = thread;
			return Status::Ok();
		case Nested::kRefused: {
			Status refused = Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EDEADLK);
			KORA_LOG(LOG_ERR, "lock %s/%s exclusive: this thread holds it shared, koraerr=0x%04X", dir_path,
			         name, static_cast<unsigned>(refused.code()));
			return refused;
		}
		case Nested::kNone:
			break;
		}
		const int taken = poll_flock(fd.get(), operation, deadline, turns_);
		if (taken == 1 && still_named(dir, name, st)) {
			if (!record_hold(st, operation, thread, fd.get()))
				return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);  // fd closes: unlocked
			(void)fd.release();
			held_ = true, dev_ = st.st_dev, ino_ = st.st_ino, thread_ = thread;
			return Status::Ok();
		}
		if (taken != 1 || now_ms() >= deadline) {
			Status status = taken < 0 ? Status::FromErrno(KLIB_ERR_LOCK_TIMEOUT)
			                          : Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EWOULDBLOCK);
			KORA_LOG_ERRNO(LOG_ERR, status.sys_errno(), "flock %s/%s: %m, koraerr=0x%04X", dir_path, name,
			               static_cast<unsigned>(status.code()));
			return status;
		}
		// Replaced while we waited: take the file that bears the name now.
	}
}

void SettingsLock::keep(GiveBack give_back, uint32_t token) noexcept {
	release();
	held_ = true, give_back_ = give_back, token_ = token;
}

Status open_roots_lock_file(int dir, const char *dir_path, const char *name, UniqueFd *fd,
                            struct stat *st) noexcept {
	return open_lock_file(dir, dir_path, name, *fd, *st);
}

size_t settings_locks_held() noexcept {
	const pid_t thread = ::gettid();
	std::lock_guard<NoThrowMutex> guard(g_held_mutex);
	size_t count = 0;
	for (const HeldLock &lock : held_locks())
		count += lock.thread == thread ? 1 : 0;
	return count;
}

Status forget_inherited_settings_locks() noexcept {
	// No mutex: the child has one thread, and a mutex another thread of the parent
	// held at the fork stays held for good. So it is made anew, unlocked: else the
	// child's next take would wait for that thread, which it does not have, forever.
	new (&g_held_mutex) NoThrowMutex;
	Status result;
	std::vector<HeldLock> &held = held_locks();
	for (const HeldLock &lock : held)
		if (::close(lock.fd) != 0 && result.ok())
			result = Status::FromErrno(KLIB_ERR_UNLOCK);
	held.clear();
	return result;
}

void SettingsLock::release() noexcept {
	if (!held_)
		return;
	held_ = false;
	nested_ = false;
	if (GiveBack give_back = give_back_; give_back != nullptr) {
		give_back_ = nullptr;
		give_back(token_);
		return;
	}
	drop_hold(dev_, ino_, thread_);
}

namespace {

// Creates the missing `path` empty with `attrs`; Ok also when another process made
// it first (it is settled by the caller).
Status create_empty(const char *path, const FileAttributes &attrs) noexcept {
	AtomicFile out;
	Status st = out.open(path, attrs);
	if (st.ok())
		st = out.commit(Placement::kCreateOnly);
	if (st.code() == KLIB_ERR_RENAME && st.sys_errno() == EEXIST)
		return Status::Ok();
	return st;
}

Status set_attributes(int fd, const char *path, const struct stat &st,
                      const FileAttributes &attrs) noexcept {
	if (attrs.set_owner && (st.st_uid != attrs.uid || st.st_gid != attrs.gid) &&
	    ::fchown(fd, attrs.uid, attrs.gid) != 0) {
		Status status = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(status, "fchown", path);
		return status;
	}
	// fchown may clear set-id bits; the mode is set after it.
	if ((st.st_mode & 07777) != (attrs.mode & 07777) && ::fchmod(fd, attrs.mode & 07777) != 0) {
		Status status = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(status, "fchmod", path);
		return status;
	}
	return Status::Ok();
}

}  // namespace

Status settle_file_mode(const char *path, const FileAttributes &attrs, bool create) noexcept {
	for (int round = 0; round < 2; ++round) {
		// The file the name leads to, as its writers open it (a settings file lies in a
		// directory only root writes); never waiting on a FIFO.
		UniqueFd fd(robust_open(path, O_RDONLY | O_NONBLOCK));
		if (!fd) {
			if (errno != ENOENT) {
				Status st = Status::FromErrno(KLIB_ERR_OPEN);
				KORA_LOG_FAILURE(st, "open", path);
				return st;
			}
			if (!create)
				return Status::Ok();
			if (Status st = create_empty(path, attrs); !st.ok())
				return st;
			continue;  // settle what is there now
		}
		struct stat st{};
		if (::fstat(fd.get(), &st) != 0) {
			Status status = Status::FromErrno(KLIB_ERR_STAT);
			KORA_LOG_FAILURE(status, "fstat", path);
			return status;
		}
		if (!S_ISREG(st.st_mode)) {
			Status status = Status::Fail(KLIB_ERR_OPEN, EINVAL);
			KORA_LOG_FAILURE(status, "open (not a regular file)", path);
			return status;
		}
		return set_attributes(fd.get(), path, st, attrs);
	}
	Status st = Status::Fail(KLIB_ERR_OPEN, ENOENT);
	KORA_LOG_FAILURE(st, "create", path);
	return st;
}

}  // namespace kora
