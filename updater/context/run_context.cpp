// run_context.cpp - the run context of this process.
#include "context/run_context.h"

namespace kora::updater {

RunContext &current_run() noexcept {
	static RunContext run;
	return run;
}

}  // namespace kora::updater
