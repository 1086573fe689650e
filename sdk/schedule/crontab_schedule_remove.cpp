// crontab_schedule_remove.cpp - KORAScheduleRemove: deletes a job's crontab line.
#include "core/export.hpp"
#include "core/report.hpp"
#include "core/status.hpp"
#include "kora/schedule.h"
#include "schedule/schedule_internal.hpp"

extern "C" {

KORA_EXPORT int KORAScheduleRemove(const char *szCommand) {
	if (szCommand == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::schedule::update_crontab(szCommand, nullptr);
	if (st.ok())
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
	              "fail to remove schedule to /etc/crontab");
	return KORA_FAIL(st);
}

}  // extern "C"
