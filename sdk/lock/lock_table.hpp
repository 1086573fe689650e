// lock_table.hpp - the lock area's internal interface: the process-wide table of
// lock files shared by the lock operations (and read by the area's tests), and the
// steps that the exported functions share.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once.
#pragma once

#include <cstdint>

#include "core/file_change.hpp"
#include "core/settings_file.hpp"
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
// operation), trying every 50 ms for `timeout` seconds. An exclusive request of
// LOCK_PW, LOCK_GR or LOCK_SMB is a writer's of files a change of several files may
// name: it goes on only once no change a killed process left is pending
// (take_settled). KLIB_ERR_BAD_PARAMETER (an operation that takes no lock),
// KLIB_ERR_PERMISSION (a caller that is not root, at once), the lock directory's
// code, KLIB_ERR_LOCK_TIMEOUT (also when a change left cannot be finished).
Status acquire_locks(int request, int timeout) noexcept;
// acquire_locks without the settling: the locks alone (lock_file_lock.cpp).
Status take_locks(int request, int timeout) noexcept;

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

// ---- Changes of several files (lock_change.cpp) ------------------------------------
//
// The files a change of several files may name (core/file_change.hpp: the account
// files and caches, smb.conf and the share cache, the group files, the home folders,
// the FTP chroot list, the rsync daemon's files) are written only under their locks:
// the account locks and the root-only locks of kChangeFileLocks. Whoever takes one of
// them to write finishes or undoes a change a killed process left before going on,
// here and nowhere else: after taking its lock it looks for a record that no live
// change holds (one stat while there is none); when there is one, it gives its lock
// back, settles the record and takes the lock again. So no writer reads a file, let
// alone replaces it, while a change that names it is half made. A live change's
// record is left to it: its maker holds each file's lock from reading the file until
// the new one is moved in, so a writer holding that lock has nothing to wait for.

// Finishes or undoes the change a killed process left, holding every lock of the
// files a change may name, exclusive, in their order (the account locks, then
// kChangeFileLocks'). Ok when there was none (or only this process's own, or a live
// one), or it is settled now; the recovery's code otherwise (logged). Only root
// settles; any other caller gets Ok (it can write none of those files).
KORA_INTERNAL Status settle_left_change() noexcept;

// `take` (a callable returning Status) with no change left pending behind it: taken,
// then, while a record nobody holds is there, `release`d, the record settled and
// taken again (a few rounds: a killed writer may leave another meanwhile).
// KLIB_ERR_LOCK_TIMEOUT when it cannot be settled; `take`'s failure as it is.
template <class Take, class Release>
Status take_settled(Take &&take, Release &&release);

// Takes `lock` on the settings file `path` (one of kChangeFileLocks) exclusive, as
// take_settled does: a change a killed process left is settled first. A folder that
// is not there holds no such file: Ok, nothing held. The codes of SettingsLock::take,
// KLIB_ERR_LOCK_TIMEOUT when the change cannot be settled.
KORA_INTERNAL Status take_change_file_lock(SettingsLock *lock, const char *path) noexcept;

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

// Whether a record nobody holds asks to be settled before this process goes on:
// only root settles, and a process making a change of its own has settled already.
bool change_left_to_settle() noexcept;

template <class Take, class Release>
Status take_settled(Take &&take, Release &&release) {
	constexpr int kRounds = 3;
	for (int round = 0;; ++round) {
		if (Status st = take(); !st.ok())
			return st;
		if (!change_left_to_settle())
			return Status::Ok();
		release();
		if (round + 1 == kRounds || !settle_left_change().ok())
			return Status::Fail(KLIB_ERR_LOCK_TIMEOUT);
	}
}

}  // namespace kora
