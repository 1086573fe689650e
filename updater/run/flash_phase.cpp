// flash_phase.cpp - phase P of a run on RedBoot flash: the FIS directory read and
// checked, the patch records, the saved copy of the old flash, the writing. What the
// stages change is in the run's flash record; this file only sequences them.
#include "context/update_codes.h"
#include "run/driver_steps.h"
#include "report/log.h"

namespace kora::updater {

namespace {

// Reads the FIS directory into the run context. 0, 16 or 18.
int read_fis_directory(RunContext &run, const UpdateStages &stages) {
	kora::Status st = run.fis().read(gszDevMtdPartition, stages.read_fis);
	if (st.code() == KLIB_ERR_OUT_OF_MEMORY) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction), "malloc fail, errno = %d",
		              st.sys_errno());
		return UPDT_ERR_NO_MEMORY;
	}
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "fail to get partition info");
		return UPDT_ERR_READ_FIS;
	}
	return 0;
}

}  // namespace

int write_flash(RunContext &run, const UpdateStages &stages) {
	run.progress().enter('P', 0);
	if (int code = read_fis_directory(run, stages); code != 0)
		return code;
	run.fis().log();
	run.progress().report(10);
	FisDirectory &fis = run.fis();
	if (stages.init_patch_info(fis.entries(), fis.count()) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "fail to initialize patch info ");
		return UPDT_ERR_PATCH_INFO;
	}
	run.progress().report(20);
	if (!run.group_update()) {
		if (stages.backup(fis.entries(), fis.count()) < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
			              "fail to backup old patch info ");
			return UPDT_ERR_SAVE_PARTITIONS;
		}
		run.flash().mark_backup_complete();
	}
	run.progress().report(60);
	if (stages.write_partitions(fis.entries(), fis.count()) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "fail to patch new binaries!!");
		return UPDT_ERR_WRITE_FLASH;
	}
	return 0;
}

}  // namespace kora::updater
