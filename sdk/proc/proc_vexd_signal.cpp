// proc_vexd_signal.cpp - tells the system daemon about a change by a signal to the
// process id in its pid file.
#include <signal.h>
#include <sys/types.h>

#include "core/export.hpp"
#include "kora/proc.h"

extern "C" {

KORA_EXPORT int KORAVexdSignal(int iSignal) {
	// Read as a signed number: 0 and the wrapped negative values would make kill
	// signal a whole process group or every process, so only an id above 0 counts.
	const int pid = KLIBIFileReadUnsigned(KORA_VEXD_PID_FILE);
	if (pid <= 0)
		return 0;  // no daemon to tell: not an error
	return kill(static_cast<pid_t>(pid), iSignal) == 0 ? 0 : -1;
}

}  // extern "C"
