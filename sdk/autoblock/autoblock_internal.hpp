// autoblock_internal.hpp - the auto-block area's inside, shared by its operations:
// the settings reader, the list's open-and-lock, the walker and the deny-list
// reader without their boundaries.
//
// Functions return a kora::Status and record nothing: the exported function records
// the outcome once. They log the messages the operations are known by where the
// failure happens.
#pragma once

#include <cstdint>

#include "core/fd.hpp"
#include "core/settings_file.hpp"
#include "core/status.hpp"
#include "kora/autoblock.h"
#include "kora/lock.h"

namespace kora::autoblock {

// Bytes of one record and of one walker window (8192 records).
inline constexpr int kRecordSize = 8;
inline constexpr int kWindowSize = 65536;

// KORAAutoBlockConfGet without the boundary; `conf` is not NULL. LOCK_KORAINFO is
// waited for up to `timeout` seconds (0: taken only when free).
Status get_conf(KORAAUTOBLOCKCONF *conf, int timeout = KLIB_LOCK_TIMEOUT);

// ---- The list's two locks (autoblock_list_locks.cpp) --------------------------------
//
// A list is changed by replacing it whole (the atomic writer: a new file renamed
// over it), so whoever opened or mapped the old one keeps it, every record whole.
// Only a caller that opens it for writing under LOCK_EX (AutoBlockIFileOpen) may
// change it in place, through the descriptor it gets. Hence two locks, each root's
// alone (lock/lock_table.hpp, take_file_lock), never a flock on the list itself,
// which everybody may read and so could hold:
//   - the writers' lock, the one of the list itself: taken exclusive by whoever
//     changes the list (an add, a walk that writes changes back, an open for writing
//     under LOCK_EX), from before it reads the list until its change is in place, so
//     that no writer's change is lost to another's. Never nested: a thread that
//     holds it (an open for writing, a walk writing changes back) and takes it again
//     is refused at once, for the inner writer would replace the list under the
//     outer one;
//   - the openers' lock, the one of "<list>.open": what a flock on the list was to
//     its openers. A reader (an open, a walk that only reads) takes it as asked,
//     shared or exclusive; an open for writing under LOCK_EX takes it exclusive, so
//     that it changes nothing in place under a reader. No writer that replaces the
//     list takes it: a reader never holds back an add. Its takers take turns
//     (core/settings_file.hpp): an exclusive one that has to wait holds the turn,
//     and readers that hold no lock yet wait while it does, so that readers
//     overlapping one another never keep it out.
// Whoever takes both takes the openers' lock first: a writer waiting for readers
// holds nothing that an add waits for.
//
// Both wait up to kSettingsLockWaitMs. KLIB_ERR_PERMISSION (not root), KLIB_ERR_OPEN,
// KLIB_ERR_LOCK_TIMEOUT (also at once: the writers' lock nested, or a shared hold
// asked to become exclusive), KLIB_ERR_OUT_OF_MEMORY and take_file_lock's other
// codes.
Status take_writers_lock(const char *path, SettingsLock *lock) noexcept;
// `operation` is LOCK_SH or LOCK_EX.
Status take_openers_lock(const char *path, int operation, SettingsLock *lock) noexcept;

// AutoBlockIFileOpen without the boundary: the locked descriptor into `fd`. Root's
// locks are the list's openers' lock, and for an open for writing under LOCK_EX its
// writers' lock too, kept with the descriptor until close_locked.
Status open_locked(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept;
// AutoBlockIFileClose without the boundary: the lock released, the descriptor closed.
void close_locked(int fd) noexcept;

// How a walk is made beyond its parameters.
struct WalkRules {
	// The expiry period in seconds, 0 for never: 64 bits, as days × 86400 of a long
	// expiry does not fit the parameters' 32-bit field.
	int64_t expire_seconds;
	// The caller holds the list's writers' lock already (an add, from before it looks
	// at the list until the new one is in place); else the walk takes its lock.
	bool lock_held;
};

// AutoBlockIMmapProcess without the boundary: the mode's result into *result. A walk
// that only reads holds the list's openers' lock, exclusive, or shared when the
// parameters' lock operation asks for LOCK_SH. A walk that writes changed records
// back is a writer: it holds the writers' lock and puts a changed copy of the list
// in place whole.
Status walk(const AUTOBLOCKMMAPPARAM *param, const WalkRules &rules, int fd_out, void *arg,
            int *result) noexcept;

// The address of a deny-list line, cut in place from `line` (its text, LF
// included): the line trimmed, no comment ("#") and not empty, its second ":"
// field trimmed. nullptr for a line without one; the text is not yet checked to be
// an address. *daemons (when given) is set to the line's first field, untrimmed.
char *deny_line_field(char *line, const char **daemons = nullptr) noexcept;

// KORAAutoBlockServicesHup: true when the reload command succeeded (a failure is
// logged).
bool reload_ftpd() noexcept;

}  // namespace kora::autoblock
