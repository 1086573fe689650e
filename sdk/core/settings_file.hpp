// settings_file.hpp - what a writer of one of the service settings files (the
// crontab, the backup sets, the rsync daemon's files, the deny lists ...) holds
// around its read, change and replacement: the file's own lock, root's alone, and
// the owner and mode the file must have whatever the caller's umask.
//
// The lock. Writers of one file take turns on a lock file beside it,
// "<file>.lock", from before they read the file until its replacement is in place,
// so no change of one writer is lost to another's rename. The lock file is root's
// own: mode 0600 in a directory only root writes (/etc), opened without following
// a link and without blocking, so that a user who is not root can neither open it
// nor hold it (flock needs only an open descriptor). A lock file that is not
// root's 0600 regular file (left by an older build, or made by hand) is replaced
// by a new one, and a lock taken on a file that was replaced meanwhile is taken
// again on the new one: a descriptor someone kept of the old file locks nothing.
// A caller that is not root cannot open the lock and gets KLIB_ERR_PERMISSION
// (it could not write the file either). The wait is polled (1 ms) up to a bound;
// then KLIB_ERR_LOCK_TIMEOUT. Where the lock file cannot be made because its file
// system is mounted read-only, nobody can replace the settings file either: the
// take succeeds holding nothing, and the writer meets its own failure.
//
// Use:
//   kora::SettingsLock lock;
//   kora::Status st = lock.take(SZF_CRONTAB);      // "/etc/crontab.lock"
//   if (st.ok()) st = change_the_file();            // released by the destructor
#pragma once

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "core/atomic_file.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/status.hpp"

namespace kora {

// How long a writer waits for the one before it.
inline constexpr int kSettingsLockWaitMs = 30000;

// The lock file of the settings file `path`: "<path>.lock".
KORA_INTERNAL std::string settings_lock_path(const char *path);

// One hold of a settings file's lock. Move-only; the destructor releases it.
class KORA_INTERNAL SettingsLock {
 public:
	SettingsLock() noexcept = default;
	SettingsLock(const SettingsLock &) = delete;
	SettingsLock &operator=(const SettingsLock &) = delete;

	// Takes the lock of the settings file `path` (its lock file, see above) with
	// `operation` (LOCK_EX or LOCK_SH) within `wait_ms`. KLIB_ERR_PERMISSION (not
	// root), KLIB_ERR_OPEN, KLIB_ERR_STAT, KLIB_ERR_LOCK_TIMEOUT; logged.
	Status take(const char *path, int operation = LOCK_EX,
	            int wait_ms = kSettingsLockWaitMs) noexcept;
	// Takes the lock file `lock_path` itself (not derived from a settings file).
	Status take_file(const char *lock_path, int operation = LOCK_EX,
	                 int wait_ms = kSettingsLockWaitMs) noexcept;
	// Releases the lock now (closing the lock file).
	void release() noexcept { fd_ = UniqueFd(); }
	bool held() const noexcept { return static_cast<bool>(fd_); }

 private:
	UniqueFd fd_;
};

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
