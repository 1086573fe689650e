// stage_pending.h - what a stage that is not built yet does: nothing, and it says so
// in syslog (notice priority), so that a run never looks like a real update.
#pragma once

#include <syslog.h>

#include "report/log.h"

// Logs "<stage>: not built yet, nothing done" and answers 0 (nothing failed).
inline int UPDTStageNotBuilt(const char *stage) {
	UPDT_LOG_AT(LOG_NOTICE, "%s: not built yet, nothing done", stage);
	return 0;
}
