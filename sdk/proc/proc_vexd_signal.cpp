// proc_vexd_signal.cpp - tells the system daemon about a change by a signal to the
// process id in its pid file.
#include <signal.h>
#include <sys/types.h>

#include "core/export.hpp"
#include "proc/proc_internal.hpp"

namespace kora::proc {

Status signal_vexd(int signal) noexcept {
	// Read as a signed number: 0 and the wrapped negative values would make kill
	// signal a whole process group or every process, so only an id above 0 counts.
	int pid = 0;
	if (!read_unsigned(KORA_VEXD_PID_FILE, &pid).ok() || pid <= 0)
		return Status::Ok();  // no daemon to tell: not an error
	if (kill(static_cast<pid_t>(pid), signal) != 0)
		return Status::FromErrno(KLIB_ERR_SYSTEM);
	return Status::Ok();
}

}  // namespace kora::proc

extern "C" {

// Sets no error code (its callers only ever ignore the outcome).
KORA_EXPORT int KORAVexdSignal(int iSignal) { return kora::proc::signal_vexd(iSignal).ok() ? 0 : -1; }

}  // extern "C"
