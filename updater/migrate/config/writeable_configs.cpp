// writeable_configs.cpp - configuration step 7 (fWriteableMigration, legacy models):
// the old boot files /etc/rc and /etc/fstab go, and the configurations and logs kept
// under /writeable are copied into s@vedconfig of the data volume, root's 0700
// whatever the umask. Each of the failures counts; a s@vedconfig that is not root's
// own directory (none could be made, or another user's or a link stands there)
// gets nothing.
#include <sys/types.h>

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
constexpr mode_t kSavedConfigMode = 0700;

// Runs szCmd when it was formatted whole; logs a failure.
bool run_logged(const char *szCmd, const kora::Status &formatted) {
	if (formatted.ok() && UPDTExecute(szCmd) == 0)
		return true;
	int err = errno;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kConfigFunction),
	              "Failed to execute szCmd=[%s], errno=(%d)[%s]", szCmd, err, strerror(err));
	return false;
}

}  // namespace

int UPDTSaveWriteableConfigs(void) {
	bool ok = remove_old_file_as("/etc/rc", "/etc/rc") == 0;
	ok = remove_old_file_as("/etc/fstab", "/etc/fstab") == 0 && ok;
	std::string volume = kora::shell_word(gszVolume);  // the data volume as one word
	char szCmd[kCommandSize];
	// The saved settings are root's alone: the folder 0700 (made so, or brought to
	// it), whatever umask the updater got; cp -a keeps each file's own mode.
	kora::updater::PrivateUmask private_files;
	ok = run_logged(szCmd, format_command(szCmd, sizeof(szCmd), "/bin/mkdir -p %s/s@vedconfig",
	                                      volume.c_str())) &&
	     ok;
	const std::string saved = std::string(gszVolume) + "/s@vedconfig";
	if (!kora::updater::settle_root_directory(saved, kSavedConfigMode)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kConfigFunction),
		              "%s is not a directory of root's: nothing saved", saved.c_str());
		return -1;  // the settings never go where another user could read or change them
	}
	ok = run_logged(szCmd, format_command(szCmd, sizeof(szCmd),
	                                      "/bin/cp -a /writeable/configs/* /writeable/logs/* %s/s@vedconfig",
	                                      volume.c_str())) &&
	     ok;
	return ok ? 0 : -1;
}
