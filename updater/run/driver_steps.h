// driver_steps.h - the parts of the driver's run, one file each: the flash phase
// (flash_phase.cpp) and the end of the run (end_sequence.cpp).
#pragma once

#include "core/fd.hpp"
#include "run/driver.h"
#include "report/log.h"
#include "context/run_context.h"

namespace kora::updater {

// The run-time preconditions of a flash writing (the restore of an unfinished run,
// then the update's own): the flash driver buffer (with the MTU lowered while it is
// held), asked for once a run; or, where the analysis decided the installed build
// writes without it, a freshly booted installed system. 0, 23 or 24.
int check_preconditions(RunContext &run);

// Before the package is entered and before anything touches the flash: when a run
// did not end with the old or the new flash whole (its record says "in-use"), the
// saved copy the record names proves itself, the old flash is put back from it and
// read back, and the mark, the record and that b@ckup go; when its record says its
// new flash was verified, its copy is released, never written. 0 (also when there is
// none), 23 (the preconditions of the writing), 4 when a verified run's copy cannot
// be released (nothing written), or 15 with nothing written when the copy, its mark
// or the record cannot be used, or the located package directory (gszUpdateDir, when
// not empty) holds a copy marked in use that no record names; and 15 when the old
// flash cannot be put back whole: b@ckup, its mark and the record then stay, and the
// log and the message file say so.
int finish_unfinished_run(RunContext &run, const UpdateStages &stages);

// Phase P on RedBoot flash: FIS directory, patch records, backup, writing. 0, or
// the update error code (18, 16, 19, 15, 20).
int write_flash(RunContext &run, const UpdateStages &stages);

// The end of a RedBoot flash run that reached the writing, for `code`: success (the
// new flash recorded as verified, archive moved, shutdown marker, saved copy
// released, phase R; or 21, 4, 5 when any of it failed: flash/flash_end.h), or after
// a failed writing (20) or configuration migration (17) the rollback the flash
// record calls for, then the saved copy released unless it is the only copy of an
// old flash not restored whole. Any other code returns as it is. Returns the code.
int conclude_flash_run(RunContext &run, const UpdateStages &stages, int code);

// The database step stopped a run after its new flash (21): the flash stays, it is
// recorded as verified and its saved copy's mark removed (b@ckup kept); nothing
// moved, no marker. 21, or 5 when neither the record nor the mark could be changed.
int end_database_stop(RunContext &run);

// Steps every run that opened the current directory ends with: driver buffer
// released, FIS directory freed, working directory restored (code 2 when that
// fails). Returns the code.
int end_run(RunContext &run, kora::UniqueFd &cwd, int code);

// The last step of every run after the options: the failure message, the MTU put
// back, the final progress line. Returns the code.
int finish_run(RunContext &run, int code);

}  // namespace kora::updater
