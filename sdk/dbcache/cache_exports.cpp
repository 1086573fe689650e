// cache_exports.cpp - what the exported functions of every cache share beyond their
// templates (cache_exports.hpp): recording and logging with the caller's file and
// line, the messages of a failed check, and the existence test.
#include "dbcache/cache_exports.hpp"

#include <cerrno>
#include <syslog.h>

namespace kora::dbcache {

int record_at(const Status &status, const std::source_location &where) noexcept {
	return record_failure(status, base_name(where.file_name()), static_cast<int>(where.line()));
}

void log_check_failure(const char *rebuild_failure, const char *reopen_failure, CheckStep step,
                       const Status &status, const std::source_location &where) noexcept {
	auto code = static_cast<unsigned>(status.code());
	const char *file = base_name(where.file_name());
	auto line = static_cast<int>(where.line());
	if (step == CheckStep::kRebuild && rebuild_failure != nullptr)
		KORA_LOG_AT(LOG_ERR, file, line, "%s failed, koraerr=0x%04X", rebuild_failure, code);
	else if (step == CheckStep::kReopen && reopen_failure != nullptr)
		KORA_LOG_AT(LOG_ERR, file, line, "%s() Error, KLIBError=(0x%04X)", reopen_failure, code);
}

void log_out_of_memory(const Status &status, const std::source_location &where) noexcept {
	errno = status.sys_errno();  // for %m
	KORA_LOG_AT(LOG_ERR, base_name(where.file_name()), static_cast<int>(where.line()),
	            "errno=%d/%m, malloc failed", status.sys_errno());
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
