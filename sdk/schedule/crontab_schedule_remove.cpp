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
	syslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", __func__, __LINE__);
	return KORA_FAIL(st);
}

}  // extern "C"
