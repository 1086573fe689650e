// end_sequence.cpp - how a run ends: the success path, the rollback that the flash
// record calls for after a failed writing or configuration migration and the removal
// of b@ckup (flash/flash_end.h: kept whenever it is the only copy of an old flash not
// restored whole), and the steps every run ends with.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "context/update_codes.h"
#include "context/update_state.h"
#include "flash/flash_end.h"
#include "kora/conf.h"
#include "kora/file.h"
#include "kora/net.h"
#include "report/log.h"
#include "report/report.h"
#include "run/driver_steps.h"
#include "shell/execute.h"

namespace kora::updater {

namespace {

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
	UPDT_LOG_TEXT("%s", "Congratulation!! The update has been completed!!");
	UPDTLog("Congratulation!! The update has been completed!!");
}

}  // namespace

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


int end_run(RunContext &run, kora::UniqueFd &cwd, int code) {
	if (gUseMtdDriverBuffer || run.driver_buffer_asked())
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
		UPDT_LOG_TEXT("%s", szMsg);
		UPDTLog(szMsg);
	}
	if (run.mtu_lowered())
		KORANetSetMTUValue(run.saved_mtu(), "eth0");
	run.progress().finish(code);
	return code;
}

}  // namespace kora::updater
