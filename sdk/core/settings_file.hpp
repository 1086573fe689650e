// settings_file.hpp - what a writer of one of the service settings files (the
// crontab, the backup sets, the rsync daemon's files, the deny lists ...) holds
// around its read, change and replacement: the file's own lock, root's alone, and
// the owner and mode the file must have whatever the caller's umask.
//
// The lock. Writers of one file take turns on a lock file beside it,
// "<file>.lock", from before they read the file until its replacement is in place,
// so no change of one writer is lost to another's rename. The lock file is root's
// own: mode 0600 in a directory only root writes (/etc), opened through that
// directory's descriptor, without following a link and without blocking, so that a
// user who is not root can neither open it nor hold it (flock needs only an open
// descriptor). A directory others may write in holds no lock file of this kind:
// such a directory is refused. A regular file of root's at the lock's name is the
// lock, whatever else it is: another root process may hold it, so it is never
// replaced (that would let a second holder in beside it). Its mode is put right
// through the descriptor when it lets group or others in (an older build's, or
// one made by hand), and its link count decides nothing: a flock lives on the
// file, not on a name, and a second name gives nobody a way in the mode does not
// give. Anything else at the name (another user's file, a link, a FIFO, a
// directory) is never taken by root's takers and is replaced by a new file; a lock
// taken on a file that was replaced meanwhile is taken again on the new one. A caller that
// is not root cannot open the lock and gets KLIB_ERR_PERMISSION (it could not write
// the file either). The wait is polled (1 ms) up to a bound measured on the
// monotonic clock; then KLIB_ERR_LOCK_TIMEOUT. Where the lock file cannot be made
// because its file system is mounted read-only, nobody can replace the settings
// file either: the take succeeds holding nothing, and the writer meets its own
// failure.
//
// A thread that holds a lock already and takes it again (a writer that holds the
// crontab's lock and appends a line through the line appender, which takes the
// file's lock too) adds a hold instead of waiting for itself; the flock goes with
// the last hold. A shared hold is never made exclusive that way: such a take fails
// at once with KLIB_ERR_LOCK_TIMEOUT. Other threads and other processes wait. A
// caller for whom such a nested take would be wrong asks nested() and gives it back.
//
// Turns. flock grants a shared lock whenever no exclusive one is held, however long
// an exclusive taker has been polling, so readers that overlap one another keep a
// writer out past its wait. A lock whose takers take turns (take_turns) orders them
// on the lock file itself, with a record lock (fcntl) on its first byte, which flock
// never sees: no other file or name. An exclusive taker whose first attempt failed
// holds it while it polls (a read lock: the lock file is open for reading, and
// writers that wait may hold it together), and a shared taker tries only while no
// other process holds it. Once a writer waits no new reader gets in, the readers
// inside leave, and the writer gets the lock within its wait. A turn only orders
// takers, it excludes nobody: one that cannot be had is passed over. Record locks
// are the process's: a reader in the waiting writer's own process is not held back,
// and a close of another descriptor of the lock file there lets the turn go, so the
// writer takes it again at each poll.
//
// Use:
//   kora::SettingsLock lock;
//   kora::Status st = lock.take(SZF_CRONTAB);      // "/etc/crontab.lock"
//   if (st.ok()) st = change_the_file();            // released by the destructor
#pragma once

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstddef>
#include <string>

#include "core/atomic_file.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/status.hpp"

namespace kora {

// How long a writer waits for the one before it.
inline constexpr int kSettingsLockWaitMs = 30000;

// The lock file of the settings file `path`: "<path>.lock", except for a file whose
// writers take the lock of another (the rsync daemon's secrets share the lock of its
// configuration, "/etc/rsyncd.conf.lock", as both are changed together). The
// system's account files are no settings files: their writers take the account
// locks (lock/lock_table.hpp, take_file_lock), and no "<file>.lock" is made for
// them, a name the system's own account tools read as theirs.
KORA_INTERNAL std::string settings_lock_path(const char *path);

// Whether `st`, found at a lock's name in a directory only root writes, is taken as
// the lock by root's takers and therefore never replaced: root's regular file,
// whatever its mode (put right through a descriptor) or its number of names.
KORA_INTERNAL bool kept_as_lock_file(const struct stat &st) noexcept;
// Gives such a file, open as `fd` and found as `st`, mode 0600 when it has others
// (made under a umask that took the owner's bits too, or left open to group and
// others by an older build or by hand; logged): through the descriptor, never by
// replacing it, as another root process may hold it. KLIB_ERR_OPEN or
// KLIB_ERR_PERMISSION (logged, naming `dir_path`/`name`) when fchmod fails.
KORA_INTERNAL Status put_lock_mode_right(int fd, const char *dir_path, const char *name,
                                         const struct stat &st) noexcept;

// Whether `st` is a directory in which nobody but root may create, remove or rename
// an entry: root's, without write permission for its group or others.
KORA_INTERNAL bool only_root_writes(const struct stat &st) noexcept;

// Takes flock(`operation`) on `fd` (a file only this process's callers decide to
// wait for), polled every millisecond, never blocking inside flock, within
// `wait_ms` measured on the monotonic clock: 1 taken, 0 not in time, -1 a failure
// other than "held by another" (errno set).
KORA_INTERNAL int take_flock_within(int fd, int operation, int wait_ms) noexcept;

// One hold of a settings file's lock. The destructor releases it.
class KORA_INTERNAL SettingsLock {
 public:
	SettingsLock() noexcept = default;
	SettingsLock(const SettingsLock &) = delete;
	SettingsLock &operator=(const SettingsLock &) = delete;
	~SettingsLock() { release(); }

	// Takes the lock of the settings file `path` (settings_lock_path) with
	// `operation` (LOCK_EX or LOCK_SH) within `wait_ms`. KLIB_ERR_PERMISSION (not
	// root), KLIB_ERR_OPEN (also: the lock's directory is one others may write in),
	// KLIB_ERR_STAT, KLIB_ERR_LOCK_TIMEOUT, KLIB_ERR_OUT_OF_MEMORY; logged.
	Status take(const char *path, int operation = LOCK_EX,
	            int wait_ms = kSettingsLockWaitMs) noexcept;
	// Takes the lock file `lock_path` itself (not derived from a settings file).
	Status take_file(const char *lock_path, int operation = LOCK_EX,
	                 int wait_ms = kSettingsLockWaitMs) noexcept;
	// Takes the lock file `name` of the directory `dir` (an open descriptor that the
	// caller judged to be a directory only root writes in; `dir_path` names it in
	// messages). The same rules and failures.
	Status take_at(int dir, const char *dir_path, const char *name, int operation = LOCK_EX,
	               int wait_ms = kSettingsLockWaitMs) noexcept;
	// Keeps a hold that another lock layer took for this one (an account lock of the
	// lock table, lock/lock_table.hpp): release() gives it back by `give_back(token)`.
	using GiveBack = void (*)(uint32_t token) noexcept;
	void keep(GiveBack give_back, uint32_t token) noexcept;
	// Makes the next takes of this lock take turns (see above): an exclusive take
	// that has to wait holds the turn, a shared one waits while a writer holds it. A
	// shared taker that holds another lock already must not wait at a turn (the
	// writer may wait for what it holds): its caller leaves this off.
	void take_turns(bool take) noexcept { turns_ = take; }
	// Releases this hold now; the last hold of a lock file closes it.
	void release() noexcept;
	bool held() const noexcept { return held_; }
	// Whether the hold taken is one more of this thread's own hold of the lock file,
	// not a flock of its own.
	bool nested() const noexcept { return nested_; }

 private:
	bool held_ = false;
	bool nested_ = false;
	bool turns_ = false;
	GiveBack give_back_ = nullptr;  // a hold of another layer's (keep)
	uint32_t token_ = 0;
	dev_t dev_ = 0;  // the lock file held
	ino_t ino_ = 0;
	pid_t thread_ = 0;  // the thread that holds it
};

// Opens root's lock file `name` of the directory `dir` (one only root writes in;
// `dir_path` names it in messages) for reading, as take_at() does before its flock:
// created 0600 when missing; a file at the name that is not root's 0600 regular file
// with one name is replaced first (by root; anyone else gets KLIB_ERR_PERMISSION).
// `st` receives its status. KLIB_ERR_OPEN, KLIB_ERR_STAT; logged.
KORA_INTERNAL Status open_roots_lock_file(int dir, const char *dir_path, const char *name, UniqueFd *fd,
                                          struct stat *st) noexcept;

// How many lock files the calling thread holds through SettingsLock (each counted
// once, however many holds): 0 when it holds none.
KORA_INTERNAL size_t settings_locks_held() noexcept;

// For a child right after fork: forgets every hold of SettingsLock the parent's
// threads had and closes the child's copies of their lock files WITHOUT unlocking. A
// flock lives on the open file description the two share: the parent keeps its locks,
// and its own last release unlocks them (also for a copy the child got of a lock file
// another thread of the parent was taking or letting go, which no table names). The
// table's mutex is made anew, unlocked: another thread of the parent may have held it
// at the fork. KLIB_ERR_UNLOCK with errno when a close failed (the others are closed
// all the same).
KORA_INTERNAL Status forget_inherited_settings_locks() noexcept;

// Gives the settings file `path` the owner and mode of `attrs` (attrs.set_owner
// decides whether the owner is set) when it has others, before it is written: a
// rewrite keeps the mode it finds, so a file that an older build or a caller's
// umask made readable or writable by others is brought to its mode here. A
// missing file is created empty with them when `create` is set (only while the
// name is free; one made meanwhile is settled in turn), else left missing (no
// failure). The file is the one the name leads to, as the file's writers open it
// (settings files lie in directories only root writes). KLIB_ERR_OPEN (a FIFO or
// any other non-regular file, never waited on; cannot be made), KLIB_ERR_STAT,
// KLIB_ERR_WRITE (the owner or mode cannot be set); logged.
KORA_INTERNAL Status settle_file_mode(const char *path, const FileAttributes &attrs,
                                      bool create) noexcept;

}  // namespace kora
