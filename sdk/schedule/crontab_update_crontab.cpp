// crontab_update_crontab.cpp - KORAUpdateCrontab: the one change of /etc/crontab
// behind every scheduled-job writer, and the reload signal to cron after it.
#include <signal.h>
#include <sys/types.h>

#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "core/status.hpp"
#include "kora/file.h"
#include "kora/proc.h"
#include "kora/schedule.h"
#include "schedule/schedule_internal.hpp"

namespace {

using kora::Status;

// "%s (%d) " with the source file, the prefix of this file's messages.
#define CRONTAB_LOG(fmt, ...) \
	syslog(LOG_ERR, "%s (%d) " fmt, KORA_SOURCE_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

bool line_is_writable(const char *line) noexcept {
	return std::strpbrk(line, "\n\r") == nullptr && std::strlen(line) <= KORA_CRONTAB_LINE_MAX;
}

// Tells cron to reread the crontab. The pid file is read first and only a number
// above 0 is signalled: kill with 0 would reach the caller's own process group
// (the update itself) and -1 every process. Nobody to signal is no failure.
void signal_cron() noexcept {
	const int pid = KLIBIFileReadUnsigned(SZF_CROND_PID);
	if (pid <= 0 || kill(static_cast<pid_t>(pid), SIGHUP) != 0)
		CRONTAB_LOG("Failed to hup crond");
}

Status replace_or_append(const char *command, const char *line) noexcept {
	// The line is replaced where it stands; only when no line holds the command is
	// it appended, in one O_APPEND write (other programs write the crontab too).
	const int replaced = KLIBFileSetLine(SZF_CRONTAB, command, line, 0);
	if (replaced < 0) {
		CRONTAB_LOG("Failed to set line in crontab (0x%x)", static_cast<unsigned>(KLIBErrorGet()));
		return Status::Fail(KLIBErrorGet());
	}
	if (replaced == 1)
		return Status::Ok();
	if (KLIBFileAddLine(SZF_CRONTAB, nullptr, line, OP_FIND_PREFIX) != 1) {
		CRONTAB_LOG("Failed to add line in crontab (0x%x)", static_cast<unsigned>(KLIBErrorGet()));
		return Status::Fail(KLIBErrorGet());
	}
	return Status::Ok();
}

Status remove_line(const char *command) noexcept {
	if (KLIBFileSetLine(SZF_CRONTAB, command, nullptr, 0) < 0) {
		CRONTAB_LOG("Failed to remove line in crontab (0x%x)", static_cast<unsigned>(KLIBErrorGet()));
		return Status::Fail(KLIBErrorGet());
	}
	return Status::Ok();
}

}  // namespace

namespace kora::schedule {

bool command_is_writable(const char *command) noexcept {
	return command[0] != '\0' && std::strpbrk(command, "\n\r") == nullptr &&
	       std::strlen(command) <= KORA_CRONTAB_COMMAND_MAX;
}

Status update_crontab(const char *command, const char *line) noexcept {
	if (!command_is_writable(command) || (line != nullptr && !line_is_writable(line)))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	Status st = line != nullptr ? replace_or_append(command, line) : remove_line(command);
	if (st.ok())
		signal_cron();
	return st;
}

}  // namespace kora::schedule

extern "C" {

KORA_EXPORT int KORAUpdateCrontab(const char *szCommand, const char *szNewLine) {
	if (szCommand == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::schedule::update_crontab(szCommand, szNewLine);
	return st.ok() ? 0 : KORA_FAIL(st);
}

}  // extern "C"
