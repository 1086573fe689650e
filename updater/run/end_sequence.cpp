// end_sequence.cpp - how a run ends: the success path, the rollback that the flash
// record calls for after a failed writing or configuration migration, the removal of
// b@ckup (kept, marked in use, whenever it is the only copy of an old flash not
// restored whole), and the steps every run ends with.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/shell_quote.hpp"
#include "flash/saved_copy.h"
#include "kora/file.h"
#include "kora/net.h"
#include "run/driver_steps.h"
#include "run/log.h"
#include "shell/execute.h"

namespace kora::updater {

namespace {

constexpr const char *kBackupDir = "b@ckup";
constexpr const char *kPackageArchive = "hda1.tgz";
constexpr const char *kUpgradeArchive = "KoraUpgrade.tar.gz";
constexpr const char *kBackupKeptMessage =
	"The update failed and the previous firmware could not be restored completely. Do not "
	"restart the system: the saved copy of the flash stays in b@ckup of the update package.";

// Tells the next boot that this shutdown was orderly; results are ignored.
void mark_orderly_shutdown() {
	if (!gUpdateState.fInstallRamdisk) {
		(void)UPDTExecute("touch /.NormalShutdown");
		return;
	}
	(void)UPDTExecute(KORAConfSupportRaid() ? "mount /dev/md0 /tmpRoot" : "mount /dev/hda1 /tmpRoot");
	(void)UPDTExecute("touch /tmpRoot/.NormalShutdown");
}

void finish_success(RunContext &run) {
	run.progress().report(100);
	move_package_archive();
	mark_orderly_shutdown();
	run.progress().enter('R', 0);
	syslog(LOG_ERR, "%s", "Congratulation!! The update has been completed!!");
	UPDTLog("Congratulation!! The update has been completed!!");
}

}  // namespace

void move_package_archive(const char *func) {
	char szArchive[256];
	if (!format_command(szArchive, sizeof(szArchive), "%s/%s", gszUpdateDir, kPackageArchive).ok() ||
	    access(szArchive, F_OK) != 0)
		return;
	std::string dir = kora::shell_word(gszUpdateDir), volume = kora::shell_word(gszVolume);
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/mv -f %s/%s %s/%s", dir.c_str(),
	                    kPackageArchive, volume.c_str(), kUpgradeArchive)
	         .ok() ||
	    UPDTExecute(szCmd) < 0)
		UPDT_LOG(func, "mv %s to %s/%s fail.", kPackageArchive, gszVolume,
		         kUpgradeArchive);
}

void report_backup_kept(const char *func) {
	UPDT_LOG(func,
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

void remove_partition_backup() {
	if (saved_copy_in_use()) {
		syslog(LOG_ERR, "the saved copy in [%s/%s] is marked in use, it is kept", gszUpdateDir, kBackupDir);
		return;
	}
	std::string dir = kora::shell_word(gszUpdateDir);
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/rm -rf %s/%s", dir.c_str(), kBackupDir).ok())
		return;
	syslog(LOG_ERR, "szCmd=[%s]", szCmd);
	UPDTExecute(szCmd);
}

bool roll_back_flash(RunContext &run, std::span<const OldGeometry> old, const char *func,
                     const std::function<int()> &restore) {
	RollbackPlan plan = plan_rollback(run.flash(), old, run.group_update());
	RollbackDecision decision = plan.decision;
	run.set_rollback_plan(std::move(plan));
	switch (decision) {
	case RollbackDecision::kGroupUpdate:
		return true;
	case RollbackDecision::kNothingTouched:
		UPDT_LOG(func, "nothing was changed on the flash, nothing to restore");
		return true;
	case RollbackDecision::kImpossible:
		UPDT_LOG(func, "the changed partitions cannot be restored from the record");
		report_backup_kept(func);
		return false;
	case RollbackDecision::kRestore:
		break;
	}
	int r = restore();
	if (r < 0)
		syslog(LOG_ERR, "%s: UPDTRollBack() fail", func);
	UPDT_LOG(func, "Turn on the reinstall library flag...!!");
	if (r < 0) {
		report_backup_kept(func);
		return false;
	}
	return true;
}

int conclude_flash_run(RunContext &run, const UpdateStages &stages, int code) {
	if (code == 0) {
		finish_success(run);
	} else if (code == UPDT_ERR_WRITE_FLASH || code == UPDT_ERR_CONFIG) {
		std::vector<OldGeometry> old = old_geometry_of(run.fis(), gPatchInfo, run.partitions());
		auto restore = [&run, &stages] { return stages.roll_back(run.fis().entries(), run.fis().count()); };
		if (!roll_back_flash(run, old, kDriverFunction, restore))
			return code;
	} else {
		return code;  // nothing was written yet: nothing to restore or remove
	}
	release_partition_backup();
	return code;
}

void release_partition_backup() {
	if (clear_saved_copy_mark())
		remove_partition_backup();
}

int end_run(RunContext &run, kora::UniqueFd &cwd, int code) {
	if (gUseMtdDriverBuffer)
		UPDTFreeDriverBuffer();
	run.fis().clear();
	if (fchdir(cwd.get()) != 0)
		code = UPDT_ERR_RESTORE_CWD;
	cwd.close();
	return code;
}

int finish_run(RunContext &run, int code) {
	if (code != 0) {
		char szMsg[128];
		snprintf(szMsg, sizeof(szMsg), "Failed to accomplish the update! (errno = %d)", code);
		syslog(LOG_ERR, "%s", szMsg);
		UPDTLog(szMsg);
	}
	if (run.mtu_lowered())
		KORANetSetMTUValue(run.saved_mtu(), "eth0");
	run.progress().finish(code);
	return code;
}

}  // namespace kora::updater
