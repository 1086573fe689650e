// preflash_steps.h - the steps that run before the flash writing, as one table in
// their order of the run: the flag of gUpdateState that asks for each, the step, and
// the update error code that its failure stops the run with (0: the step logs its
// own failures and the update goes on).
#pragma once

#include <span>

#include "context/update_state.h"

namespace kora::updater {

struct PreflashStep {
	int UPDATESTATE::*flag;  // the step runs only when this flag is set
	int (*step)(void);       // the step; a negative result is its failure
	int fatal_code;          // code that a failure stops the run with; 0: goes on
};

// The steps of an update, in order: the FIS directory repair (20), the FTP passive
// port range (21), rsync configuration and credentials, the smmsp group line, USB
// backup, network backup sets and code-page keys (never fatal).
std::span<const PreflashStep> preflash_steps() noexcept;

// Runs each step of `steps` whose flag is set, in order. 0, or the fatal code of
// the first step that failed (the steps after it do not run).
int run_preflash_steps(std::span<const PreflashStep> steps);

}  // namespace kora::updater
