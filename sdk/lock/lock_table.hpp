// lock_table.hpp - the lock area's internal interface: the process-wide table of
// lock files shared by the lock operations (and read by the area's tests), and the
// steps that the exported functions share.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "core/fd.hpp"
#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "core/status.hpp"
#include "kora/lock.h"

namespace kora {

// The table in its fixed order, ended by an entry with mask 0 and an empty path.
// Per process, unguarded: the system has no threads.
KLIBLOCKENTRY *lock_table() noexcept;
// The number of entries before the end mark.
inline constexpr size_t kLockTableEntries = 18;

// The name of an entry's lock file inside the lock directory ("lock_pw").
const char *lock_file_name(const KLIBLOCKENTRY &entry) noexcept;

// The directory of the lock files, without the trailing slash (so that a link
// planted there is seen, never followed).
inline constexpr const char kLockDir[] = "/tmp/lock";

// The lock that serialises every change of /tmp/lock itself (making it, putting a
// plant at its name aside, repairing its files): root's, in a directory only root
// writes, so nobody else can hold it.
inline constexpr const char kLockDirSetupLock[] = "/var/run/lock_dir.lock";

// Whether this process may take the locks: only root (effective uid 0) may.
bool caller_is_root() noexcept;

// Whether `st` is a lock file nobody but root can open: root's regular file without
// bits for group and others, whatever its number of names (a flock lives on the
// file). Root's regular file with such bits is kept and its mode put right
// (kept_as_lock_file, core/settings_file.hpp), never replaced: it may be held.
bool is_roots_lock_file(const struct stat &st) noexcept;

// The lock directory, judged: `dir` receives a descriptor of /tmp/lock once the
// directory it names is root's, closed to others' writes, with every table file in
// it root's alone (see lock_check_dir.cpp). Every lock file is then opened through
// that descriptor, never by its path. Anything else at the name is put aside and a
// new directory put in its place, files made, files that others could open
// replaced; each such change is logged and made under kLockDirSetupLock.
// KLIB_ERR_PERMISSION for a caller that is not root (nothing touched);
// KLIB_ERR_LOCK_DIR, KLIB_ERR_OPEN (with errno; logged) when it cannot be had.
Status open_lock_dir(UniqueFd *dir) noexcept;

// KLIBFileLockCheckDir without the boundary: open_lock_dir, the descriptor dropped.
Status check_lock_dir() noexcept;

// The judged lock directory of one request. While this process holds a table lock
// the directory judged when it was taken is kept (a directory of root's in the
// sticky /tmp stays where it is), and requests made meanwhile (a nested hold, a
// cache's build lock) use it without judging /tmp/lock again; otherwise it is
// judged now (open_lock_dir).
class LockDirRef {
 public:
	LockDirRef() noexcept = default;
	LockDirRef(const LockDirRef &) = delete;
	LockDirRef &operator=(const LockDirRef &) = delete;
	// The codes of open_lock_dir.
	Status open() noexcept;
	// Judges the directory again, now (a lock file in it was found not to be root's
	// alone): the kept one is let go.
	Status open_again() noexcept;
	int fd() const noexcept { return fd_; }
	// Keeps the directory judged by open() for as long as this process holds a table
	// lock (called once one is held).
	void keep_while_held() noexcept;

 private:
	UniqueFd owned_;
	int fd_ = -1;
};

// Lets go of the kept directory: when this process holds no table lock any more, and
// in a child right after fork.
void drop_kept_lock_dir() noexcept;

// Forgets what the last complete check saw, so that the next request checks every
// lock file again (a lock file found not to be root's alone).
void forget_lock_dir() noexcept;

// The changes of /tmp/lock that need kLockDirSetupLock (lock_dir_settle.cpp): on
// return `dir` is the judged directory with every table file in it.
Status settle_lock_dir(UniqueFd *dir) noexcept;

// Takes the lock file `name` of the lock directory besides the table's (a cache's
// build lock) with `operation` within `wait_ms`: root's 0600, opened through the
// judged directory. KLIB_ERR_PERMISSION (not root), the directory's codes,
// SettingsLock's codes.
Status take_lock_in_dir(const char *name, int operation, int wait_ms, SettingsLock *lock) noexcept;

// Takes a lock only root can take that stands for the file `path` (the appenders,
// a database file's opening, the auto-block list's public opener), with
// `operation` within `wait_ms`. The same lock as the file's other writers take:
// - an account file of /etc (passwd, shadow, subuid: LOCK_PW; group, gshadow,
//   subgid: LOCK_GR): the account lock, as the account areas take it (acquire_locks,
//   which counts a hold this process has already and settles a change left when
//   taken exclusive; `wait_ms` rounded up to whole seconds). A caller that holds a
//   table lock after it and not it (held_lock_after) is refused at once
//   (KLIB_ERR_LOCK_TIMEOUT with EDEADLK, logged): that take would wait out of the
//   table's order. A caller that holds a lock of a file through SettingsLock (the
//   auto-block list held open ...), which comes after every table lock, takes it
//   only when that needs no wait, else is refused at once the same way. No
//   "<file>.lock" is made for these: the system's account tools read that name as
//   their own lock;
// - a file in a directory only root writes in: "<file>.lock" beside it
//   (settings_lock_path), as its settings writers take it;
// - a file in a directory others may write in (/tmp): a lock file of /tmp/lock
//   named after that directory's identity and the file's name, since a name beside
//   the file could be planted.
// KLIB_ERR_PERMISSION (not root), KLIB_ERR_OPEN (the directory), the lock
// directory's, the lock table's and SettingsLock's codes. A folder that is not
// there holds no file to guard, nor does a temporary file of the atomic writer,
// which its maker alone knows: Ok, nothing held. Taken exclusive on a file a change
// of several files may name (kChangeFileLocks), it settles a change a killed process
// left first (take_settled; KLIB_ERR_LOCK_TIMEOUT when it cannot be settled).
Status take_file_lock(const char *path, int operation, int wait_ms, SettingsLock *lock) noexcept;
// take_file_lock without the settling: for the settling itself.
Status take_file_lock_unsettled(const char *path, int operation, int wait_ms, SettingsLock *lock) noexcept;

// Removes the "<file>.lock" files an earlier build left beside the account files
// (root's, empty, mode 0600, regular), which the system's account tools refuse,
// each only while nobody holds it. Anything else at those names stays. Root's
// first lock request of a process does it (open_lock_dir).
void clear_left_account_locks() noexcept;

// How many locks this process holds: its table entries held, and the lock files this
// thread holds through SettingsLock (a settings file's, a file's own, a cache's build
// lock). A taker that holds none is not nested: only it waits at a turn or settles a
// change a killed process left, as both wait for others who may be waiting for what
// a nested taker holds.
size_t locks_held() noexcept;

// The first table lock this process holds that comes after the entry `mask` (one
// lock) in table order, while it does not hold that entry itself; nullptr when
// taking `mask` now keeps the table's order (or only adds a hold). A take out of
// that order could wait for a holder of `mask` that waits for what this process
// holds. No system call: a walk of the table.
const KLIBLOCKENTRY *held_lock_after(uint32_t mask) noexcept;

// The turns of table locks one request holds (lock_turn.cpp): a writer that has to
// wait holds those of its locks exclusive while it polls for them, so that readers,
// who pass the turns of theirs shared before each attempt, cannot keep it out by
// overlapping one another.
// Taken only by a taker that holds no lock (locks_held()). Released by the
// destructor, or by release().
class LockTurns {
 public:
	LockTurns() noexcept = default;
	LockTurns(const LockTurns &) = delete;
	LockTurns &operator=(const LockTurns &) = delete;
	~LockTurns() { release(); }
	// Takes the turns of the entries of `mask` not held yet, in table order, with
	// `operation`'s kind (LOCK_SH or LOCK_EX), without waiting, in the judged lock
	// directory `dir`: false while another holds one (a writer's, or for a writer a
	// reader passing). A turn that cannot be had otherwise is passed over.
	bool take(int dir, uint32_t mask, int operation) noexcept;
	void release() noexcept;

 private:
	UniqueFd turns_[kLockTableEntries];  // each holds its turn's flock while open
};

// ErrKLIBFileLock without the boundary: takes the locks of `request` (mask and
// operation), trying every 50 ms for `timeout` seconds. A taker that holds no lock
// yet waits its turn (LockTurns): an exclusive one that has to wait holds the turns
// while it polls, a shared one passes them before each attempt. An exclusive request of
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
// every hold and closes the inherited lock files without unlocking them, the
// table's and those held through SettingsLock (the parent keeps its locks).
// KLIB_ERR_UNLOCK with errno when a close failed (the other files are closed all
// the same). Async-signal-safe apart from fclose.
Status forget_inherited_locks() noexcept;

// ---- Changes of several files (lock_change.cpp) ------------------------------------
//
// The files a change of several files may name (core/file_change.hpp: the account
// files and caches, smb.conf and the share cache, the group files, the home folders,
// the FTP chroot list, the rsync daemon's files) are written only under their locks:
// the account locks and the root-only locks of kChangeFileLocks. Whoever takes one of
// them to write, holding no lock yet, finishes or undoes a change a killed process
// left before going on, here and nowhere else: after taking its lock it looks for a
// record that no live change holds (one stat while there is none); when there is one,
// it gives its lock back, settles the record (taking every lock a change's files have,
// in their one order) and takes its lock again. So no writer reads a file, let alone
// replaces it, while a change that names it is half made. A live change's record is
// left to it: its maker holds each file's lock from reading the file until the new
// one is moved in, so a writer holding that lock has nothing to wait for.
//
// A nested take (one made while this process holds a lock already) never settles: the
// settling would take locks out of their order while holding one, and wait for
// takers that wait for it. It has nothing to settle when it only adds a hold: the
// lock was held since the outer take, which settled, so no change could write its
// files since. A nested take of a lock not held yet that finds a record left gives
// the lock back and fails: it may neither settle nor write over the change.

// Finishes or undoes the change a killed process left, holding every lock of the
// files a change may name, exclusive, in their order (the account locks, then
// kChangeFileLocks'). Ok when there was none (or only this process's own, or a live
// one), or it is settled now; the recovery's code otherwise (logged). Only root
// settles, and only while it holds no lock (locks_held()); any other caller gets Ok
// (it can write none of those files, or its outer take settled).
KORA_INTERNAL Status settle_left_change() noexcept;

// `take` (a callable returning Status) with no change left pending behind it: taken,
// then, while a record nobody holds is there, `release`d, the record settled and
// taken again (a few rounds: a killed writer may leave another meanwhile). Nested
// (see above): taken, never settled. KLIB_ERR_LOCK_TIMEOUT when it cannot be settled
// (or, nested, a record is left behind a lock not held before); `take`'s failure as
// it is.
template <class Take, class Release>
Status take_settled(Take &&take, Release &&release);

// Takes `lock` on the settings file `path` (one of kChangeFileLocks) exclusive,
// waiting as the settings writers do: take_file_lock, so a change a killed process
// left is settled first and a folder that is not there holds nothing.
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

// A nested take (take_settled): Ok, or the lock given back and KLIB_ERR_LOCK_TIMEOUT
// when it was not held before (`held_before` locks) and a record is left.
template <class Take, class Release>
Status take_nested(Take &&take, Release &&release, size_t held_before) {
	if (Status st = take(); !st.ok())
		return st;
	if (locks_held() == held_before || !change_left_to_settle())
		return Status::Ok();
	release();
	KORA_LOG_ERR("a change of files is left behind a lock taken inside another (%s): not written over",
	             kChangeRecordPath);
	return Status::Fail(KLIB_ERR_LOCK_TIMEOUT);
}

template <class Take, class Release>
Status take_settled(Take &&take, Release &&release) {
	if (const size_t held = locks_held(); held != 0)
		return take_nested(take, release, held);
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
