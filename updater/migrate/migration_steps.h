// migration_steps.h - the migration steps of an update, each declared once: one row
// of the step table (migration_steps.cpp) holds its flag of gUpdateState, the
// installed builds that raise the flag, the step function, the phase it runs in and
// the code its failure stops the run with (or none). The flags
// (UPDTSetMigrationFlags), the runner before the flash writing and the runners
// after it all read that table; a new step is its row there and its own file.
#pragma once

#include <climits>
#include <span>

#include "context/update_state.h"

namespace kora::updater {

// The installed builds that raise a step's flag: lowest <= build <= highest. The
// rows are written with the comparison of each step ("at most n" or "below n").
struct Builds {
	int lowest;
	int highest;
};
constexpr Builds AtMost(int n) { return {INT_MIN, n}; }
constexpr Builds Below(int n) { return {INT_MIN, n - 1}; }
constexpr Builds Between(int low, int high) { return {low, high}; }
// No build raises the flag: the analysis does, or nothing (the step stays off).
constexpr Builds kNoBuild = {1, 0};

enum class StepPhase {
	kBeforeFlash,    // before anything is saved or written: a failure with a fatal
	                 // code stops the run with it at once
	kAfterFlash,     // phase C, before the database step: failures are logged only
	kConfiguration,  // the configuration migration (UPDTUpdateConfig), on both flash
	                 // types: every step runs whatever an earlier one gave; a failure
	                 // with a fatal code makes the migration fail (the run rolls back)
};

struct MigrationStep {
	int UPDATESTATE::*flag;  // the step runs only when this flag is set; nullptr: always
	Builds builds;           // the installed builds that raise the flag
	// Decides the flag as well, for the builds above: 1 raise, 0 not, -1 cannot be
	// decided (it logs why; the flags then fail). nullptr: the builds alone decide.
	int (*decides)(void);
	int (*step)(void);       // the step; a negative result is its failure
	StepPhase phase;
	int fatal_code;          // the update error code of a failure; 0: none
};

// The steps of an update, in their order of the run.
std::span<const MigrationStep> migration_steps() noexcept;

// Raises the flags of `steps` that the installed build `build` needs (never clears
// one). 0; -1 when a flag cannot be decided (logged by its decider; the others are
// raised all the same).
int raise_step_flags(std::span<const MigrationStep> steps, int build);

// Runs the steps of `phase` whose flag is set, in order. 0, or the fatal code of
// the step that failed: before the flash the first such failure ends the walk;
// after it every step runs and the first fatal code is the answer.
int run_migration_steps(std::span<const MigrationStep> steps, StepPhase phase);

}  // namespace kora::updater
