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

// AutoBlockIFileOpen without the boundary: the locked descriptor into `fd`.
Status open_locked(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept;

// AutoBlockIMmapProcess without the boundary: the mode's result into *result.
Status walk(const AUTOBLOCKMMAPPARAM *param, int fd_out, void *arg, int *result) noexcept;

// The address of a deny-list line, cut in place from `line` (its text, LF
// included): the line trimmed, no comment ("#") and not empty, its second ":"
// field trimmed. nullptr for a line without one; the text is not yet checked to be
// an address.
char *deny_line_field(char *line) noexcept;

// KORAAutoBlockServicesHup: true when the reload command succeeded (a failure is
// logged).
bool reload_ftpd() noexcept;

}  // namespace kora::autoblock
