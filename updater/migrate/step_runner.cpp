// step_runner.cpp - what reads the step table: the flags an installed build raises,
// and the runs of one phase's steps.
#include "migrate/migration_steps.h"

namespace kora::updater {

namespace {

bool raised_by(const Builds &builds, int build) noexcept {
	return build >= builds.lowest && build <= builds.highest;
}

// A step of `phase` that its flag (or every run) asks for.
bool wanted(const MigrationStep &s, StepPhase phase) noexcept {
	return s.phase == phase && (s.flag == nullptr || gUpdateState.*s.flag);
}

}  // namespace

int raise_step_flags(std::span<const MigrationStep> steps, int build) {
	int result = 0;
	for (const MigrationStep &s : steps) {
		if (s.flag == nullptr || !raised_by(s.builds, build))
			continue;
		int raise = s.decides == nullptr ? 1 : s.decides();
		if (raise < 0)
			result = -1;  // the other flags are still raised
		else if (raise == 1)
			gUpdateState.*s.flag = 1;
	}
	return result;
}

int run_migration_steps(std::span<const MigrationStep> steps, StepPhase phase) {
	int code = 0;
	for (const MigrationStep &s : steps) {
		if (!wanted(s, phase) || s.step() >= 0 || s.fatal_code == 0)
			continue;
		if (phase == StepPhase::kBeforeFlash)
			return s.fatal_code;  // nothing is saved or written yet: stop here
		if (code == 0)
			code = s.fatal_code;
	}
	return code;
}

}  // namespace kora::updater
