// driver_steps.h - the parts of the driver's run, one file each: the flash phase
// (flash_phase.cpp) and the end of the run (end_sequence.cpp).
#pragma once

#include "core/fd.hpp"
#include "run/driver.h"
#include "report/log.h"
#include "context/run_context.h"

namespace kora::updater {

// Phase P on RedBoot flash: FIS directory, patch records, backup, writing. 0, or
// the update error code (18, 16, 19, 15, 20).
int write_flash(RunContext &run, const UpdateStages &stages);

// The end of a RedBoot flash run that reached the writing, for `code`: success
// (archive moved, shutdown marker, phase R), or after a failed writing (20) or
// configuration migration (17) the rollback the flash record calls for; then
// b@ckup removed, unless it is the only copy of an old flash not restored whole.
// Any other code returns as it is. Returns the code.
int conclude_flash_run(RunContext &run, const UpdateStages &stages, int code);

// Steps every run that opened the current directory ends with: driver buffer
// released, FIS directory freed, working directory restored (code 2 when that
// fails). Returns the code.
int end_run(RunContext &run, kora::UniqueFd &cwd, int code);

// The last step of every run after the options: the failure message, the MTU put
// back, the final progress line. Returns the code.
int finish_run(RunContext &run, int code);

}  // namespace kora::updater
