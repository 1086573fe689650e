// proc_internal.hpp - the process area's internal interface: the program runner,
// the signal to the system daemon and the number reader, for the other areas.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once (core/status.hpp).
#pragma once

#include "core/status.hpp"
#include "kora/proc.h"

namespace kora::proc {

// KLIBProcExec without the boundary: runs `path` with up to four arguments (the
// list ends at the first NULL) as a detached, clean child and waits for it.
// *exit_status is the program's exit status (255 also when it cannot be executed).
// KLIB_ERR_COMMAND (with the errno of a failed fork or wait, 0 when a signal ended
// the program) and *exit_status -1.
Status run_program(const char *path, const char *arg1, const char *arg2, const char *arg3,
                   const char *arg4, int *exit_status) noexcept;

// KORAVexdSignal without the boundary: sends `signal` to the process whose id
// stands in the system daemon's pid file; none (no file, no id above 0) is no
// failure. KLIB_ERR_SYSTEM with errno when kill fails.
Status signal_vexd(int signal) noexcept;

// KLIBIFileReadUnsigned without the boundary (a path given): *value is the
// unsigned decimal number the file starts with (as an int: values above INT_MAX
// come back negative), 0 when it holds none. KLIB_ERR_OPEN with errno when the
// file cannot be opened (*value -1).
Status read_unsigned(const char *path, int *value) noexcept;

}  // namespace kora::proc
