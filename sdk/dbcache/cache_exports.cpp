// cache_exports.cpp - what the exported functions of every cache share beyond their
// templates (cache_exports.hpp): recording and logging with the caller's file and
// line, the messages of a failed check, and the existence test.
#include "dbcache/cache_exports.hpp"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace kora::dbcache {

int record_at(const Status &status, const std::source_location &where) noexcept {
	return record_failure(status, base_name(where.file_name()), static_cast<int>(where.line()));
}

void log_at(const std::source_location &where, const char *format, ...) noexcept {
	char message[1024];
	va_list args;
	va_start(args, format);
	std::vsnprintf(message, sizeof message, format, args);  // %m reads errno as syslog would
	va_end(args);
	syslog(LOG_ERR, "%s:%d %s", base_name(where.file_name()), static_cast<int>(where.line()), message);
}

void log_check_failure(const char *rebuild_failure, const char *reopen_failure, CheckStep step,
                       const Status &status, const std::source_location &where) noexcept {
	auto code = static_cast<unsigned>(status.code());
	if (step == CheckStep::kRebuild && rebuild_failure != nullptr)
		log_at(where, "%s failed, koraerr=0x%04X", rebuild_failure, code);
	else if (step == CheckStep::kReopen && reopen_failure != nullptr)
		log_at(where, "%s() Error, KLIBError=(0x%04X)", reopen_failure, code);
}

int find_name(KORABDB *names, const char *name, int cb_name, char *szOut, int cbOut, int not_found,
              int (*copy_name)(std::string_view, char *, int, Status *) noexcept, Status *status) noexcept {
	std::string_view value;
	Status st = get_view(names, std::string_view(name, static_cast<size_t>(cb_name) + 1), &value);
	if (!st.ok()) {
		*status = st.code() == KLIB_ERR_NOT_FOUND ? Status::Fail(not_found) : st;
		return 0;
	}
	if (szOut == nullptr || cbOut == 0)
		return 1;
	return copy_name(value, szOut, cbOut, status);
}

}  // namespace kora::dbcache
