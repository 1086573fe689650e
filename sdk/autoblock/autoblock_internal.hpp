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
#include "core/status.hpp"
#include "kora/autoblock.h"

namespace kora::autoblock {

// Bytes of one record and of one walker window (8192 records).
inline constexpr int kRecordSize = 8;
inline constexpr int kWindowSize = 65536;

// KORAAutoBlockConfGet without the boundary; `conf` is not NULL.
Status get_conf(KORAAUTOBLOCKCONF *conf);

// AutoBlockIFileOpen without the boundary: the locked descriptor into `fd`. Root's
// lock is the list's root-only lock, kept with the descriptor until close_locked.
Status open_locked(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept;
// AutoBlockIFileClose without the boundary: the lock released, the descriptor closed.
void close_locked(int fd) noexcept;

// How a walk is made beyond its parameters.
struct WalkRules {
	// The expiry period in seconds, 0 for never: 64 bits, as days × 86400 of a long
	// expiry does not fit the parameters' 32-bit field.
	int64_t expire_seconds;
	// The caller holds the list's lock already (an add, from before it looks at the
	// list until the new one is in place); else the walk takes it.
	bool lock_held;
};

// AutoBlockIMmapProcess without the boundary: the mode's result into *result. The
// walk holds the list's root-only lock (core/settings_file.hpp, "<list>.lock"),
// exclusive, or shared when the parameters' lock operation asks for LOCK_SH.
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
