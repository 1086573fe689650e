// shared_flock.hpp - a flock on a file that users other than root can open too.
//
// flock needs nothing but an open descriptor, so any process that can read a file
// (the account files, the crontab, the settings files are readable by all) can take
// its flock and keep it. Root's writers that take turns on such a file must wait for
// each other, but never for another user: this take waits while only root's
// processes hold the lock, and gives up at once when /proc/locks shows a holder of
// another user (or one it cannot tell, such as a process that is gone), so that the
// caller goes on without the lock or fails, as it decides.
#pragma once

namespace kora {

enum class SharedFlock {
	kTaken,            // the lock is held through the descriptor
	kHeldByOutsider,   // a process not running as root holds it (or an unknown one)
	kTimedOut,         // root's own holders kept it past the wait
	kUnsupported,      // the file system refuses flock (errno kept)
};

// Takes flock(`operation`, LOCK_EX or LOCK_SH) on `fd`, polled without blocking,
// waiting at most `wait_ms` for holders that run as root.
SharedFlock take_shared_flock(int fd, int operation, int wait_ms) noexcept;

// True when a process holds a flock on the file of `fd` that does not run as root
// in every one of its user ids, or whose ids cannot be read. False when /proc/locks
// cannot be read: then only the wait bounds the take.
bool flock_held_by_outsider(int fd) noexcept;

}  // namespace kora
