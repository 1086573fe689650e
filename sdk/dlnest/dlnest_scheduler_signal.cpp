// dlnest_scheduler_signal.cpp - KORADlnestSchedulerSignal: a signal to the
// download scheduler through its pid file.
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "dlnest/dlnest_internal.hpp"
#include "kora/dlnest.h"

namespace kora::dlnest {

namespace {

constexpr size_t kPidTextMax = 1023;

// The pid file's text into `text` (NUL-ended); *missing when there is no file.
// The descriptor is closed on every path.
Status read_pid_text(char (&text)[kPidTextMax + 1], bool *missing) {
	*missing = false;
	UniqueFd fd(robust_open(SZF_DLNEST_SCHEDULER_PID, O_RDONLY));
	if (!fd) {
		if (errno == ENOENT) {
			*missing = true;
			return Status::Ok();
		}
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to open scheduler pid. %s (%d)", st.error_text(), st.sys_errno());
		return st;
	}
	ssize_t n = read_full(fd.get(), text, kPidTextMax);
	if (n <= 0)
		return Status::Fail(KLIB_ERR_READ, n < 0 ? errno : 0);
	text[n] = '\0';
	return Status::Ok();
}

}  // namespace

Status signal_scheduler(int signal_number) noexcept {
	char text[kPidTextMax + 1] = {};
	bool missing = false;
	if (Status st = read_pid_text(text, &missing); !st.ok() || missing)
		return st;
	// 0 and negative ids would signal a process group or every process.
	const int pid = std::atoi(text);
	if (pid <= 0)
		return Status::Ok();
	if (kill(pid, signal_number) == 0 || errno == ESRCH)
		return Status::Ok();  // a scheduler that has ended needs no telling
	Status st = Status::FromErrno(KLIB_ERR_SYSTEM);
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
	              "Failed to send HUP to scheduler, reason=%s(%d)", st.error_text(),
	              st.sys_errno());
	return st;
}

}  // namespace kora::dlnest

extern "C" KORA_EXPORT int KORADlnestSchedulerSignal(int iSignal) {
	kora::Status st = kora::dlnest::signal_scheduler(iSignal);
	return st.ok() ? 0 : KORA_FAIL(st);
}
