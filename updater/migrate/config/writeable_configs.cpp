// writeable_configs.cpp - configuration step 7 (fWriteableMigration, legacy models):
// the old boot files /etc/rc and /etc/fstab go, and the configurations and logs kept
// under /writeable are copied into s@vedconfig of the data volume. Each of the four
// failures counts; the copy runs even after a failed mkdir.
#include <cerrno>
#include <cstring>
#include <string>

#include "core/shell_quote.hpp"
#include "migrate/config/config_steps.h"
#include "report/log.h"
#include "shell/execute.h"
#include "context/update_state.h"

namespace {

using namespace kora::updater;

constexpr size_t kCommandSize = 1024;

// Runs szCmd when it was formatted whole; logs a failure.
bool run_logged(const char *szCmd, const kora::Status &formatted) {
	if (formatted.ok() && UPDTExecute(szCmd) == 0)
		return true;
	int err = errno;
	UPDT_LOG_DRIVER_STEP(kConfigFunction, "Failed to execute szCmd=[%s], errno=(%d)[%s]", szCmd,
	                     err, strerror(err));
	return false;
}

}  // namespace

int UPDTSaveWriteableConfigs(void) {
	bool ok = remove_old_file_as("/etc/rc", "/etc/rc") == 0;
	ok = remove_old_file_as("/etc/fstab", "/etc/fstab") == 0 && ok;
	std::string volume = kora::shell_word(gszVolume);  // the data volume as one word
	char szCmd[kCommandSize];
	ok = run_logged(szCmd, format_command(szCmd, sizeof(szCmd), "/bin/mkdir -p %s/s@vedconfig",
	                                      volume.c_str())) &&
	     ok;
	ok = run_logged(szCmd, format_command(szCmd, sizeof(szCmd),
	                                      "/bin/cp -a /writeable/configs/* /writeable/logs/* %s/s@vedconfig",
	                                      volume.c_str())) &&
	     ok;
	return ok ? 0 : -1;
}
