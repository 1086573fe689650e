// flash_end.cpp - the end of a run that reached the flash writing, on both flash
// types: the rollback its flash record calls for, the saved copy kept (and said so)
// (marked in use) when it is the only copy of the old flash, or removed, and the package's archive
// moved to the data volume.
#include "flash/flash_end.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "context/update_state.h"
#include "core/shell_quote.hpp"
#include "flash/saved_copy.h"
#include "report/report.h"
#include "shell/execute.h"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr const char *kBackupDir = "b@ckup";
constexpr const char *kPackageArchive = "hda1.tgz";
constexpr const char *kUpgradeArchive = "KoraUpgrade.tar.gz";
constexpr const char *kBackupKeptMessage =
	"The update failed and the previous firmware could not be restored completely. Do not "
	"restart the system: the saved copy of the flash stays in b@ckup of the update package.";

}  // namespace

bool move_package_archive(const char *func) {
	char szArchive[256];
	if (!format_command(szArchive, sizeof(szArchive), "%s/%s", gszUpdateDir, kPackageArchive).ok())
		return false;  // a package path that long was never entered
	if (access(szArchive, F_OK) != 0)
		return true;  // a package without the archive: nothing to move
	std::string dir = kora::shell_word(gszUpdateDir), volume = kora::shell_word(gszVolume);
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/mv -f %s/%s %s/%s", dir.c_str(),
	                    kPackageArchive, volume.c_str(), kUpgradeArchive)
	         .ok() ||
	    UPDTExecute(szCmd) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "mv %s to %s/%s fail.", kPackageArchive,
		              gszVolume, kUpgradeArchive);
		return false;
	}
	return true;
}

void report_backup_kept(const char *func) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
	              "the old flash is not restored completely, its saved copy stays in [%s/%s]",
	              gszUpdateDir, kBackupDir);
	char szLine[512];
	snprintf(szLine, sizeof(szLine),
	         "The old flash is not restored completely; its saved copy stays in %s/%s", gszUpdateDir,
	         kBackupDir);
	UPDTLog(szLine);
	UPDTWriteMessage(kBackupKeptMessage);
	// Its in-use mark stays: the next run puts the old flash back from it first.
}

void remove_partition_backup(const std::string &folder) {
	if (saved_copy_in_use(folder)) {
		KORA_LOG_TEXT(LOG_ERR, "the saved copy in [%s/%s] is marked in use, it is kept",
		              folder.c_str(), kBackupDir);
		return;
	}
	std::string dir = kora::shell_word(folder);
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/rm -rf %s/%s", dir.c_str(), kBackupDir).ok())
		return;
	KORA_LOG_TEXT(LOG_ERR, "szCmd=[%s]", szCmd);
	UPDTExecute(szCmd);
}

void remove_partition_backup() { remove_partition_backup(gszUpdateDir); }

void release_partition_backup(const std::string &folder) {
	if (clear_saved_copy_mark(folder))
		remove_partition_backup(folder);
}

void release_partition_backup() { release_partition_backup(gszUpdateDir); }

bool roll_back_flash(RunContext &run, std::span<const OldGeometry> old, const char *func,
                     const std::function<int()> &restore) {
	RollbackPlan plan = plan_rollback(run.flash(), old, run.group_update());
	RollbackDecision decision = plan.decision;
	run.set_rollback_plan(std::move(plan));
	switch (decision) {
	case RollbackDecision::kGroupUpdate:
		return true;
	case RollbackDecision::kNothingTouched:
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "nothing was changed on the flash, nothing to restore");
		return true;
	case RollbackDecision::kImpossible:
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "the changed partitions cannot be restored from the record");
		report_backup_kept(func);
		return false;
	case RollbackDecision::kRestore:
		break;
	}
	int r = restore();
	if (r < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(func), "UPDTRollBack() fail");
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "Turn on the reinstall library flag...!!");
	if (r < 0) {
		report_backup_kept(func);
		return false;
	}
	return true;
}

}  // namespace kora::updater
