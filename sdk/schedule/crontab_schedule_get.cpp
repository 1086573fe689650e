// crontab_schedule_get.cpp - KORAScheduleGet: a job's crontab line read back into a
// record, its command as the caller gave it (cron's "\%" read as "%"). The line is
// taken apart as "%d\t%s\t*\t*\t%s\troot\t%s" would take it (white space between
// fields, "*" and "root" standing where they must), with the hour and weekday
// fields bounded: a field longer than 19 characters is refused, never cut or
// overrun. The weekday field is read as cron reads it (lists, ranges, steps,
// names, 7 as Sunday).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "core/export.hpp"
#include "core/report.hpp"
#include "core/status.hpp"
#include "file/file_internal.hpp"
#include "kora/schedule.h"
#include "schedule/schedule_internal.hpp"

namespace {

using kora::Status;

constexpr int kEveryDay = 127;
constexpr size_t kFieldSize = 20;  // the hour and weekday fields, NUL included
// The function the messages name, whichever helper writes them.
constexpr const char *kFunction = "KORAScheduleGet";

// The fields of a job's line as the scan leaves them: what it did not reach stays
// empty.
struct LineFields {
	bool minute_read = false;
	int minute = 0;
	char hours[kFieldSize] = {};
	char weekdays[kFieldSize] = {};
	char command[KORA_CRONTAB_LINE_MAX + 1] = {};
	bool too_long = false;  // an hour or weekday field did not fit
};

const char *skip_blanks(const char *p) noexcept {
	while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
		++p;
	return p;
}

// Copies the word at *p (after blanks) into `out` and moves *p past it. False when
// there is no word or it does not fit `size` (then *p is left at the word).
bool take_word(const char **p, char *out, size_t size, bool *too_long) noexcept {
	const char *start = skip_blanks(*p);
	size_t len = 0;
	while (start[len] != '\0' && !std::isspace(static_cast<unsigned char>(start[len])))
		++len;
	if (len == 0)
		return false;
	if (len >= size) {
		*too_long = true;
		return false;
	}
	std::memcpy(out, start, len);
	out[len] = '\0';
	*p = start + len;
	return true;
}

// Matches `literal` after blanks, moving *p past it.
bool take_literal(const char **p, const char *literal) noexcept {
	const char *start = skip_blanks(*p);
	const size_t len = std::strlen(literal);
	if (std::strncmp(start, literal, len) != 0)
		return false;
	*p = start + len;
	return true;
}

void scan_line(const char *line, LineFields *f) noexcept {
	int used = 0;
	if (std::sscanf(line, "%d%n", &f->minute, &used) != 1)
		return;
	f->minute_read = true;
	const char *p = line + used;
	if (!take_word(&p, f->hours, sizeof f->hours, &f->too_long) || !take_literal(&p, "*") ||
	    !take_literal(&p, "*") ||
	    !take_word(&p, f->weekdays, sizeof f->weekdays, &f->too_long) ||
	    !take_literal(&p, "root"))
		return;
	bool unused = false;
	(void)take_word(&p, f->command, sizeof f->command, &unused);
}

// Cron's names of the days, Sunday first.
constexpr const char *kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// A day of a weekday item at *p, moving *p past it: a number (7 is Sunday again, as
// cron counts; other numbers come back as they are, for the caller to pass over) or
// a day's name in any case. False when *p holds neither.
bool take_day(const char **p, int *day) noexcept {
	if (std::isdigit(static_cast<unsigned char>(**p))) {
		char *end = nullptr;
		const long value = std::strtol(*p, &end, 10);
		*day = value > 99 ? 99 : static_cast<int>(value);
		*p = end;
		return true;
	}
	for (int d = 0; d < 7; ++d)
		if (strncasecmp(*p, kDayNames[d], 3) == 0) {
			*day = d;
			*p += 3;
			return true;
		}
	return false;
}

// Adds the days of one item of a weekday list ("*", a day, or a range "a-b", each
// optionally with "/step") to *mask, as cron reads it. False for another shape.
bool add_weekday_item(const char *item, int *mask) noexcept {
	const char *p = item;
	int first = 0, last = 6, step = 1;
	if (*p == '*') {
		++p;
	} else {
		if (!take_day(&p, &first))
			return false;
		last = first;
		if (*p == '-' && (++p, !take_day(&p, &last)))
			return false;
	}
	if (*p == '/') {
		++p;
		if (!std::isdigit(static_cast<unsigned char>(*p)) || !take_day(&p, &step) || step <= 0)
			return false;
	}
	if (*p != '\0' || first > last)
		return false;
	for (int day = first; day <= last; day += step) {
		if (day >= 0 && day <= 7)
			*mask |= 1 << (day % 7);
		else
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "wday field exceeded. : %d",
			              day);
	}
	return true;
}

// The weekday mask of a field as cron reads it: "*" every day; else a list of days,
// ranges and steps joined by "," (empty pieces skipped), 7 and 0 both Sunday; a day
// outside 0 to 7 is logged and passed over. A field of another shape (a range that
// ends before it starts, text that names no day) is refused: read as something
// else, the job would run on other days than cron runs it.
Status weekday_mask(const char *field, int *mask) noexcept {
	*mask = 0;
	if (std::strcmp(field, "*") == 0) {
		*mask = kEveryDay;
		return Status::Ok();
	}
	for (const char *p = field; *p != '\0';) {
		const size_t len = std::strcspn(p, ",");
		if (len > 0) {
			char piece[kFieldSize] = {};
			std::memcpy(piece, p, len);
			if (!add_weekday_item(piece, mask)) {
				KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
				              "wday field format error. : %s", field);
				return Status::Fail(KLIB_ERR_MALFORMED);
			}
		}
		p += len;
		if (*p == ',')
			++p;
	}
	return Status::Ok();
}

bool in_hours(int hour) noexcept { return hour >= 0 && hour <= 23; }

// Every hour ("*", or "*/step"), or a range without a step ("a-b"), as the range
// cron runs: read as one hour, the job would run once a day where cron runs it
// every hour. False for any other field.
bool read_hour_range(const char *field, KORASCHEDULE *s) noexcept {
	int first = 0, last = 23, step = 1, used = 0;
	if (std::strcmp(field, "*") == 0 ||
	    (std::sscanf(field, "*/%d%n", &step, &used) == 1 && field[used] == '\0') ||
	    (std::sscanf(field, "%d-%d%n", &first, &last, &used) == 2 && field[used] == '\0')) {
		if (step <= 0)
			return false;
		s->iHourStart = first;
		s->iHourEnd = last;
		s->iHourInterval = step;
		return true;
	}
	return false;
}

// Fills the hour fields of *s from `field`; fails (logged) on another shape.
Status read_hours(const char *field, KORASCHEDULE *s) noexcept {
	if (read_hour_range(field, s)) {
		// the range cron runs, checked below
	} else if (std::strchr(field, '-') != nullptr && std::strchr(field, '/') != nullptr) {
		(void)std::sscanf(field, "%d-%d/%d", &s->iHourStart, &s->iHourEnd, &s->iHourInterval);
	} else if (std::strlen(field) > 2) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "hour field format error. : %s",
		              field);
		return Status::Fail(KLIB_ERR_MALFORMED);
	} else {
		s->iHourStart = s->iHourEnd = std::atoi(field);
		s->iHourInterval = 0;
	}
	if (!in_hours(s->iHourStart) || !in_hours(s->iHourEnd) || !in_hours(s->iHourInterval)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "hour field exceeded. : ");
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	// A range that ends before it starts runs no hour: read as one, it would give a
	// negative count of runs a day.
	if (s->iHourInterval != 0 && s->iHourEnd < s->iHourStart) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "hour field format error. : %s",
		              field);
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	return Status::Ok();
}

}  // namespace

namespace kora::schedule {

Status read_schedule_line(const char *line, KORASCHEDULE *s) noexcept {
	LineFields f;
	scan_line(line, &f);
	if (f.too_long) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "wday or hours field from /etc/crontab is longer than %zu characters",
		              kFieldSize - 1);
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	if (f.hours[0] == '\0' || f.weekdays[0] == '\0') {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "wday or hours field from /etc/crontab is empty ");
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	// The writer refuses a minute outside the hour; cron would too, and never run it.
	if (f.minute < 0 || f.minute > 59) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "minute field exceeded. : %d",
		              f.minute);
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	s->iMinute = f.minute;
	if (f.command[0] != '\0')
		copy_from_cron_text(f.command, s->szCommand, sizeof s->szCommand);
	Status st = weekday_mask(f.weekdays, &s->iWeekday);
	if (st.ok())
		st = read_hours(f.hours, s);
	if (!st.ok())
		return st;
	s->cRunPerDay = s->iHourInterval == 0 ? 1 : (s->iHourEnd - s->iHourStart) / s->iHourInterval + 1;
	return Status::Ok();
}

}  // namespace kora::schedule

extern "C" {

KORA_EXPORT int KORAScheduleGet(const char *szCommand, PKORASCHEDULE pSchedule) {
	if (szCommand == nullptr || pSchedule == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	std::string key;
	if (!kora::schedule::to_cron_text(szCommand, &key))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	char line[KORA_CRONTAB_LINE_MAX + 1];
	int found = 0;
	if (Status st = kora::file::get_line(SZF_CRONTAB, key.c_str(), line, sizeof line, 0, &found); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "fail to get schedule line from /etc/crontab");
		return KORA_FAIL(st);
	}
	if (found == 0) {
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	}
	KORASCHEDULE read = *pSchedule;  // the caller's record changes only on success
	Status st = kora::schedule::read_schedule_line(line, &read);
	if (!st.ok())
		return KORA_FAIL(st);
	*pSchedule = read;
	return 1;
}

}  // extern "C"
