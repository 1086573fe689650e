// crontab_schedule_set.cpp - KORAScheduleSet: a job record checked and written as
// its crontab line.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/export.hpp"
#include "core/report.hpp"
#include "core/status.hpp"
#include "kora/schedule.h"
#include "schedule/schedule_internal.hpp"

namespace {

using kora::Status;

constexpr int kEveryDay = 127;
constexpr int kWeekdayBits = 0x7f;
constexpr int kFieldSize = 20;  // the weekday and hour fields

bool in_hours(int hour) noexcept { return hour >= 0 && hour <= 23; }

// The schedule's numbers lie in their ranges and its command can key a line.
bool schedule_is_valid(const KORASCHEDULE &s) noexcept {
	return (s.iWeekday & kWeekdayBits) != 0 && in_hours(s.iHourStart) && in_hours(s.iHourEnd) &&
	       s.iHourStart <= s.iHourEnd && in_hours(s.iHourInterval) && s.iMinute >= 0 &&
	       s.iMinute <= 59 && memchr(s.szCommand, '\0', sizeof s.szCommand) != nullptr &&
	       kora::schedule::command_is_writable(s.szCommand);
}

// "*" for every day, else the set days 0 to 6 ascending, joined by ",".
void format_weekdays(int mask, char (&field)[kFieldSize]) noexcept {
	if (mask == kEveryDay) {
		std::snprintf(field, sizeof field, "*");
		return;
	}
	size_t used = 0;
	field[0] = '\0';
	for (int day = 0; day <= 6; ++day)
		if (mask & (1 << day))
			used += static_cast<size_t>(
			    std::snprintf(field + used, sizeof field - used, used == 0 ? "%d" : ",%d", day));
}

void format_hours(const KORASCHEDULE &s, char (&field)[kFieldSize]) noexcept {
	if (s.iHourInterval != 0 && s.iHourStart != s.iHourEnd)
		std::snprintf(field, sizeof field, "%d-%d/%d", s.iHourStart, s.iHourEnd, s.iHourInterval);
	else
		std::snprintf(field, sizeof field, "%d", s.iHourStart);
}

// The job's line; false when it would be longer than a crontab line may be (the
// command is refused rather than cut: a cut command would run something else).
bool format_line(const KORASCHEDULE &s, char (&line)[KORA_CRONTAB_LINE_MAX + 1]) noexcept {
	char weekdays[kFieldSize];
	char hours[kFieldSize];
	format_weekdays(s.iWeekday, weekdays);
	format_hours(s, hours);
	const int n = std::snprintf(line, sizeof line, "%d\t%s\t*\t*\t%s\troot\t%s", s.iMinute, hours,
	                            weekdays, s.szCommand);
	return n > 0 && n <= KORA_CRONTAB_LINE_MAX;
}

}  // namespace

extern "C" {

KORA_EXPORT int KORAScheduleSet(const KORASCHEDULE *pSchedule) {
	if (pSchedule == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "PKORASCHEDULE is NULL");
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	const KORASCHEDULE &s = *pSchedule;
	char line[KORA_CRONTAB_LINE_MAX + 1];
	if (!schedule_is_valid(s) || !format_line(s, line)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "time or command error %d,%d,%d,%d,%.*s", s.iHourStart, s.iMinute,
		              s.iHourInterval, s.iHourEnd, static_cast<int>(sizeof s.szCommand),
		              s.szCommand);
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	Status st = kora::schedule::update_crontab(s.szCommand, line);
	if (st.ok())
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
	              "fail to set the schedule to /etc/crontab");
	return KORA_FAIL(st);
}

}  // extern "C"
