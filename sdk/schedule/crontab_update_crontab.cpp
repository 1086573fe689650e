// crontab_update_crontab.cpp - KORAUpdateCrontab: the one change of /etc/crontab
// behind every scheduled-job writer, and the reload signal to cron after it. The
// change is made under the crontab's own lock, in cron's text ("%" as "\%"), into
// root's crontab of mode 0644.
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>

#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/settings_file.hpp"
#include "core/report.hpp"
#include "core/status.hpp"
#include "file/file_internal.hpp"
#include "kora/schedule.h"
#include "proc/proc_internal.hpp"
#include "schedule/schedule_internal.hpp"

namespace {

using kora::Status;

// Cron runs the crontab as root only while it is root's and nobody else may write
// it; it is never given the caller's umask.
constexpr mode_t kCrontabMode = 0644;

bool line_is_writable(const std::string &line) noexcept {
	return line.find_first_of("\n\r") == std::string::npos && line.size() <= KORA_CRONTAB_LINE_MAX;
}

// Tells cron to reread the crontab. The pid file is read first and only a number
// above 0 is signalled: kill with 0 would reach the caller's own process group
// (the update itself) and -1 every process. Nobody to signal is no failure.
void signal_cron() noexcept {
	int pid = -1;
	(void)kora::proc::read_unsigned(SZF_CROND_PID, &pid);  // unreadable: -1, nobody to signal
	if (pid <= 0 || kill(static_cast<pid_t>(pid), SIGHUP) != 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to hup crond");
}

Status replace_or_append(const char *command, const char *line) noexcept {
	// The line is replaced where it stands; only when no line holds the command is
	// it appended, in one O_APPEND write (other programs write the crontab too).
	bool replaced = false;
	Status st = kora::guarded([&] { return kora::file::set_line(SZF_CRONTAB, command, line, 0, &replaced); });
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to set line in crontab (0x%x)", static_cast<unsigned>(st.code()));
		return st;
	}
	if (replaced)
		return Status::Ok();
	bool added = false;
	st = kora::guarded([&] { return kora::file::add_line(SZF_CRONTAB, nullptr, line, OP_FIND_PREFIX, &added); });
	if (st.ok() && !added)
		st = Status::Fail(KLIB_ERR_NOT_FOUND);
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to add line in crontab (0x%x)", static_cast<unsigned>(st.code()));
		return st;
	}
	return Status::Ok();
}

Status remove_line(const char *command) noexcept {
	bool removed = false;
	Status st = kora::guarded([&] { return kora::file::set_line(SZF_CRONTAB, command, nullptr, 0, &removed); });
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to remove line in crontab (0x%x)", static_cast<unsigned>(st.code()));
	return st;  // no such line: nothing to remove, no failure
}

// The change itself, under the crontab's lock: a new line goes only into root's
// crontab of mode 0644 (created so when missing); a removal leaves a missing
// crontab missing.
Status change_under_lock(const char *command, const char *line) noexcept {
	kora::SettingsLock lock;
	if (Status st = lock.take(SZF_CRONTAB); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to lock crontab (0x%x)", static_cast<unsigned>(st.code()));
		return st;
	}
	const bool adding = line != nullptr;
	if (Status st = kora::settle_file_mode(
	        SZF_CRONTAB, kora::FileAttributes::owned(0, 0, kCrontabMode), adding);
	    !st.ok())
		return st;
	return adding ? replace_or_append(command, line) : remove_line(command);
}

}  // namespace

namespace kora::schedule {

bool to_cron_text(const char *text, std::string *cron_text) noexcept {
	try {
		cron_text->clear();
		for (const char *p = text; *p != '\0'; ++p) {
			if (*p == '%' && p != text && p[-1] == '\\')
				return false;  // cron drops a backslash before "%", however written
			if (*p == '%')
				cron_text->push_back('\\');
			cron_text->push_back(*p);
		}
		return true;
	} catch (...) {
		return false;
	}
}

void copy_from_cron_text(const char *cron_text, char *out, size_t size) noexcept {
	size_t used = 0;
	for (const char *p = cron_text; *p != '\0' && used + 1 < size; ++p)
		if (!(p[0] == '\\' && p[1] == '%'))
			out[used++] = *p;
	if (size > 0)
		out[used] = '\0';
}

bool command_is_writable(const char *command) noexcept {
	std::string cron_command;
	return command[0] != '\0' && std::strpbrk(command, "\n\r") == nullptr &&
	       to_cron_text(command, &cron_command) && cron_command.size() <= KORA_CRONTAB_COMMAND_MAX;
}

Status update_crontab(const char *command, const char *line) noexcept {
	std::string cron_command, cron_line;
	if (!command_is_writable(command) || !to_cron_text(command, &cron_command) ||
	    (line != nullptr && (!to_cron_text(line, &cron_line) || !line_is_writable(cron_line))))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	Status st = change_under_lock(cron_command.c_str(), line != nullptr ? cron_line.c_str() : nullptr);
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
