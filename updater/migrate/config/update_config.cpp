// update_config.cpp - the configuration migration after the flash writing: the
// configuration rows of the step table, each run when its migration flag (or
// always) asks for it. Every step runs whatever an earlier one gave; the failures of
// the first seven (the removals, the FTP accounts, the settings kept under
// /writeable) make it fail, and the run then rolls the flash back.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "migrate/config/config_steps.h"
#include "migrate/migration_steps.h"
#include "report/log.h"
#include "stages.h"

namespace kora::updater {

// Step 3 and the FTP conversions report to this sequence, which logs their failure.
int ftp_accounts_step() {
	if (UPDTAddFtpAccounts() >= 0)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
	              "Failed to add ftp user/group.");
	return -1;
}

int ftp_write_only_step() {
	if (ConvertFTPWriteOnlyFlag() == 0)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
	              "Failed to convert FTP write only flag");
	return -1;
}

int ftp_deny_list_step() {
	if (AutoBlockConvertFTPBlockIP() >= 0)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
	              "AutoBlockConvertFTPBlockIP() failed!!");
	return -1;
}

int remove_old_file(const char *path) {
	if (unlink(path) == 0 || errno == ENOENT)
		return 0;
	return errno;
}

int remove_old_file_logged(const char *path) {
	int err = remove_old_file(path);
	if (err == 0)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kConfigFunction),
	              "Failed to update [%s], errno=(%d)[%s]", path, err, strerror(err));
	return -1;
}

int remove_old_file_as(const char *path, const char *shown) {
	int err = remove_old_file(path);
	if (err == 0)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kConfigFunction),
	              "Failed to remove %s, errno=(%d)[%s]", shown, err, strerror(err));
	return -1;
}

}  // namespace kora::updater

int UPDTUpdateConfig(void) {
	using namespace kora::updater;
	return run_migration_steps(migration_steps(), StepPhase::kConfiguration) == 0 ? 0 : -1;
}
