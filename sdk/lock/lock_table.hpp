// lock_table.hpp - the lock area's internal interface: the process-wide table of
// lock files shared by the lock operations (and read by the area's tests), and the
// steps that the exported functions share.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once.
#pragma once

#include <cstdint>

#include "core/status.hpp"
#include "kora/lock.h"

namespace kora {

// The table in its fixed order, ended by an entry with mask 0 and an empty path.
// Per process, unguarded: the system has no threads.
KLIBLOCKENTRY *lock_table() noexcept;

// The directory of the lock files, without the trailing slash (so lstat sees a
// symbolic link planted there instead of following it).
inline constexpr const char kLockDir[] = "/tmp/lock";

// Whether this process may take the locks: only root (effective uid 0) may.
bool caller_is_root() noexcept;

// The lock directory, root's, made when missing. Anything else at its path (a
// directory of another user's or one others may write in, a link, a FIFO, a file)
// is moved aside to an unpredictable name (logged) and the directory made anew.
// KLIB_ERR_PERMISSION for a caller that is not root (nothing touched);
// KLIB_ERR_LOCK_DIR (with errno; logged) when it cannot be had.
Status ensure_lock_dir() noexcept;

// KLIBFileLockCheckDir without the boundary: /tmp/lock/ and every lock file exist
// and are root's alone (a lock file that is not root's, or that group or others
// may open, is replaced by a new empty one of mode 0600). KLIB_ERR_PERMISSION,
// KLIB_ERR_LOCK_DIR, KLIB_ERR_OPEN (with errno; logged).
Status check_lock_dir() noexcept;
// check_lock_dir for a caller already known to be root.
Status check_lock_dir_as_root() noexcept;

// ErrKLIBFileLock without the boundary: takes the locks of `request` (mask and
// operation), trying every 50 ms for `timeout` seconds. KLIB_ERR_BAD_PARAMETER (an
// operation that takes no lock), KLIB_ERR_PERMISSION (a caller that is not root,
// at once), the lock directory's code, KLIB_ERR_LOCK_TIMEOUT.
Status acquire_locks(int request, int timeout) noexcept;

// KLIBFileUnlock without the boundary: drops one hold of each held entry in
// `mask`; the last hold unlocks and closes. KLIB_ERR_UNLOCK when flock refused to
// unlock (the entry is closed and forgotten all the same); a failing close makes
// the result KLIB_ERR_UNLOCK too.
Status release_locks(uint32_t mask) noexcept;

// KLIBFileLockCloseAll without the boundary, for a child right after fork: forgets
// every hold and closes the inherited lock files without unlocking them (the
// parent keeps its locks). KLIB_ERR_UNLOCK with errno when a close failed (the
// other files are closed all the same). Async-signal-safe apart from fclose.
Status forget_inherited_locks() noexcept;

// The account locks one call holds from its first cache access to its end: taken
// with take(), released with release(), which reports; the destructor drops what is
// still held without a report, so no path leaves a lock behind.
class LockHold {
 public:
	LockHold() noexcept = default;
	LockHold(const LockHold &) = delete;
	LockHold &operator=(const LockHold &) = delete;
	~LockHold() { (void)release(); }
	// Takes the locks of `request` (mask and operation) within `timeout` seconds:
	// KLIB_ERR_LOCK_TIMEOUT whatever kept them (a lock directory that cannot be used
	// included), for the callers report every refusal alike.
	Status take(int request, int timeout) noexcept;
	// Drops the holds taken: KLIB_ERR_UNLOCK when a release fails. Ok when none is held.
	Status release() noexcept;

 private:
	uint32_t mask_ = 0;
};

// Runs `fn` (returning Status) with the locks of `request` held, then releases them:
// a refused lock, else fn's failure, else the release's.
template <class Fn>
Status with_locks(int request, int timeout, Fn &&fn) {
	LockHold locks;
	if (Status st = locks.take(request, timeout); !st.ok())
		return st;
	Status st = fn();
	Status released = locks.release();
	return st.ok() ? released : st;
}

}  // namespace kora
