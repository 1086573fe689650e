// net_backup_sets.cpp - pre-flash step: every network backup set backs up the
// share of its own name, and each set's configuration backup moves into the set's
// application folder. Failures are logged and end only their part; the update
// goes on.
//
// The folders under /var/services/NetBackup are named by the network-backup
// clients, so a name may hold blanks, ';' or "$(...)": the move is one rename(2)
// through descriptors of the set's folder, no shell and no path that a link could
// steer. Its result is ignored, as a failed move only leaves the file where it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fd.hpp"
#include "kora/backup.h"
#include "kora/error.h"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kNetBackupDir = "/var/services/NetBackup";
constexpr const char *kConfigBackup = "configbackup.dss";
constexpr const char *kAppDir = "@app";
constexpr mode_t kAppDirMode = 0777;

// Rewrites every set with its own name as its share list.
void rewrite_sets() {
	void **sets = nullptr;
	const int count = KORABackupConfGetAll(&sets, BACKUP_TYPE_NETBKP);
	if (count < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "KORABackupConfGetAll() failed!! bkptype=[BACKUP_TYPE_NETBKP], koraerr=[0x%04X]",
		              static_cast<unsigned>(KLIBErrorGet()));
		return;
	}
	for (int i = 0; i < count; ++i) {
		auto *set = static_cast<PKORANETBKPCONF>(sets[i]);
		char *own_name = strdup(set->szName);
		if (own_name == nullptr) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "out of memory!! szOldBkpset=[%s]", set->szName);
			continue;
		}
		free(set->szBkpShares);
		set->szBkpShares = own_name;
		if (KORANetBkpConfSetOne(set->szName, set) < 0)
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "KORANetBkpConfSetOne() failed!! szOldBkpset=[%s], koraerr=[0x%04X]",
			              set->szName, static_cast<unsigned>(KLIBErrorGet()));
	}
	KORABackupConfFreeAll(sets, count, BACKUP_TYPE_NETBKP);
}

// Opens (or first makes, mode 0777) the set's "@app" folder; -1 (logged where the
// step has a message for it) when there is none to move into.
int open_app_dir(int set_dir, const char *set_name) {
	char path[1024];
	std::snprintf(path, sizeof path, "%s/%s/%s", kNetBackupDir, set_name, kAppDir);
	struct stat st {};
	if (fstatat(set_dir, kAppDir, &st, AT_SYMLINK_NOFOLLOW) != 0) {
		if (errno != ENOENT) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "Failed to stat [%s], errno=[%d/%m]", path, errno);
			return -1;
		}
		if (mkdirat(set_dir, kAppDir, kAppDirMode) != 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "Failed to mkdir!! szPath=[%s], errno=[%d/%m]", path, errno);
			return -1;
		}
		if (fchmodat(set_dir, kAppDir, kAppDirMode, 0) != 0)  // the umask took bits away
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "Failed to chmod!! szPath=[%s], errno=[%d/%m]", path, errno);
	}
	return openat(set_dir, kAppDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Moves one set's configuration backup into its "@app" folder, when it has one.
void move_config_backup(int top, const char *set_name) {
	kora::UniqueFd set_dir(openat(top, set_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	struct stat st {};
	if (!set_dir || fstatat(set_dir.get(), kConfigBackup, &st, AT_SYMLINK_NOFOLLOW) != 0)
		return;  // no configuration backup to move
	kora::UniqueFd app_dir(open_app_dir(set_dir.get(), set_name));
	if (app_dir)
		(void)renameat(set_dir.get(), kConfigBackup, app_dir.get(), kConfigBackup);
}

}  // namespace

void UpdateNetBackupConfigBackup(void) {
	DIR *dir = opendir(kNetBackupDir);
	if (dir == nullptr)
		return;
	while (const struct dirent *entry = readdir(dir)) {
		if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
			move_config_backup(dirfd(dir), entry->d_name);
	}
	closedir(dir);
}

int UpdateNetBackupSets(void) {
	rewrite_sets();
	UpdateNetBackupConfigBackup();
	return 0;
}
