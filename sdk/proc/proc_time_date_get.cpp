// proc_time_date_get.cpp - the current local date and time as a broken-down
// record (the date tags of notification mails).
#include <ctime>

#include "core/export.hpp"
#include "core/report.hpp"
#include "proc/date_time.hpp"

namespace kora {

int date_time_at(time_t now, KLIBDATETIME *out) noexcept {
	struct tm local;
	if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_TIME);
		return -1;
	}
	out->iYear = local.tm_year + 1900;
	out->iMonth = local.tm_mon + 1;
	out->iDay = local.tm_mday;
	out->iHour = local.tm_hour;
	out->iMinute = local.tm_min;
	out->iSecond = local.tm_sec;
	return 0;
}

}  // namespace kora

extern "C" {

KORA_EXPORT int KLIBTimeDateGet(KLIBDATETIME *pDateTime) {
	if (pDateTime == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::date_time_at(time(nullptr), pDateTime);
}

}  // extern "C"
