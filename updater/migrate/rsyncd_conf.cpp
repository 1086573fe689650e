// rsyncd_conf.cpp - pre-flash step: the rsync daemon's configuration turns chroot off
// ("use chroot = no" right after its lock-file line), and the configuration and the
// credentials file get their modes and owner. Failures are logged only.
#include <sys/stat.h>
#include <unistd.h>

#include "core/settings_file.hpp"
#include "lock/lock_table.hpp"
#include "kora/file.h"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kStep = "UpdateRsyncdConf";
constexpr const char *kConf = "/etc/rsyncd.conf";
constexpr const char *kSecrets = "/etc/rsyncd.secrets";
constexpr const char *kNoChroot = "use chroot = no";
constexpr const char *kLockFileLine = "lock file =";
constexpr mode_t kConfMode = 0644;
constexpr mode_t kSecretsMode = 0640;
constexpr uid_t kSecretsOwner = 0;
constexpr gid_t kSecretsGroup = 25;

// Adds the chroot line when missing. False when the configuration cannot be read
// or rewritten (it is then left alone, mode included).
bool add_no_chroot_line() {
	char szLine[64];
	int found = KLIBFileGetLine(kConf, kNoChroot, szLine, sizeof(szLine), 0);
	if (found < 0)
		return false;
	if (found > 0)
		return true;
	// No lock-file line: nothing is added (0 with "not found"), which is no failure.
	if (KLIBFileAddLine(kConf, kLockFileLine, kNoChroot, OP_FIND_PREFIX) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(kDriverSource, kStep),
		              " : KLIBFileAddLine(szFile=[%s] szKey=[%s] szLine=[%s] flag=OP_FIND_PREFIX) fail",
		              kConf, kLockFileLine, kNoChroot);
		return false;
	}
	return true;
}

}  // namespace

int UpdateRsyncdConf(void) {
	// The lock of the rsync daemon's files, which the library's credential writer
	// takes too: no user it adds meanwhile is lost to this rewrite, and a user change
	// a killed process left half made is settled first.
	kora::SettingsLock lock;
	if (kora::take_change_file_lock(&lock, kConf).ok() && add_no_chroot_line())  // a lock not taken is logged
		(void)chmod(kConf, kConfMode);
	// The credentials are readable by their group only, whatever happened above.
	(void)chmod(kSecrets, kSecretsMode);
	(void)chown(kSecrets, kSecretsOwner, kSecretsGroup);
	return 0;
}
