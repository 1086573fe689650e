// driver_steps.h - the parts of the driver's run, one file each: the flash phase
// (flash_phase.cpp) and the end of the run (end_sequence.cpp).
#pragma once

#include "core/fd.hpp"
#include "run/driver.h"
#include "report/log.h"
#include "context/run_context.h"

namespace kora::updater {

// Before the flash is touched: when the saved copy in b@ckup is marked in use (the
// run that saved it did not end with the old or the new flash whole), the old flash
// is put back from it on this flash type and read back, and the mark cleared. 0
// (also when there is no mark), or 15 when the old flash cannot be put back: b@ckup
// then stays untouched, and the log and the message file say so.
int finish_interrupted_run(bool msys_flash);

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
