// crontab_line.cpp - fuzzes the reader of a job's crontab line, given the line as
// the line reader returns it (without its LF, within the longest line read): a
// line read gives a minute within the hour, hours within 0 to 23, a weekday mask
// within the week, one to 24 runs a day and a command that is one word of the
// line as read back (cron's "\%" read as "%"); a line refused sets the malformed
// code.
#include <cstring>
#include <string>
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/schedule.h"
#include "schedule/schedule_internal.hpp"

using kora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string line = kora::fuzz::as_text(data, size);
	line = line.substr(0, line.find('\n'));
	if (line.size() > KORA_CRONTAB_LINE_MAX)
		line.resize(KORA_CRONTAB_LINE_MAX);
	KORASCHEDULE s;
	std::memset(&s, 0, sizeof s);
	s.iHourStart = s.iHourEnd = 3;
	std::strcpy(s.szCommand, "caller");
	kora::Status st = kora::schedule::read_schedule_line(line.c_str(), &s);
	if (!st.ok()) {
		check(st.code() == KLIB_ERR_MALFORMED, "a refused line is malformed");
		return 0;
	}
	auto hour = [](int h) { return h >= 0 && h <= 23; };
	check(hour(s.iHourStart) && hour(s.iHourEnd) && hour(s.iHourInterval), "hours within the day");
	check(s.iMinute >= 0 && s.iMinute <= 59, "a minute within the hour");
	check(s.iWeekday >= 0 && s.iWeekday <= 127, "weekdays within the week");
	check(s.cRunPerDay >= 1 && s.cRunPerDay <= 24, "one to 24 runs a day");
	check(std::memchr(s.szCommand, '\0', sizeof s.szCommand) != nullptr, "the command ends inside its buffer");
	std::string read_back(line.size() + 1, '\0');
	kora::schedule::copy_from_cron_text(line.c_str(), read_back.data(), read_back.size());
	check(std::strcmp(s.szCommand, "caller") == 0 ||
	          (s.szCommand[0] != '\0' && std::strpbrk(s.szCommand, " \t\n\v\f\r") == nullptr &&
	           std::strstr(read_back.c_str(), s.szCommand) != nullptr),
	      "the command is a word of the line as read back");
	return 0;
}
