// end_sequence.cpp - how a run ends: the success path (the new flash recorded as
// verified, the next boot prepared, the saved copy released, or an honest failure
// when any of it could not be), the rollback that the flash record calls for after a
// failed writing or configuration migration and the release of b@ckup
// (flash/flash_end.h: kept whenever it is the only copy of an old flash not restored
// whole), and the steps every run ends with.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context/update_codes.h"
#include "context/update_state.h"
#include "core/atomic_file.hpp"
#include "flash/flash_end.h"
#include "flash/next_boot.h"
#include "kora/file.h"
#include "kora/net.h"
#include "report/log.h"
#include "report/report.h"
#include "run/driver_steps.h"
#include "shell/execute.h"

namespace kora::updater {

namespace {

// The marker file put in place by the atomic writer: root's, mode 0644 whatever the
// umask, synced with its directory, so it survives until the next boot reads it.
bool write_marker(const char *path) {
	kora::AtomicFile marker;
	kora::Status st = marker.open(path, kora::FileAttributes::owned(0, 0, 0644));
	if (st.ok())
		st = marker.commit();
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction), "touch %s fail.", path);
	return st.ok();
}

// Tells the next boot that this shutdown was orderly. From the installation ramdisk
// the marker goes onto the system volume (flash/next_boot.h); without the volume
// there, the marker would land in the ramdisk, where no boot looks. False (logged)
// when the marker is not in place.
bool mark_orderly_shutdown() {
	std::string marker = orderly_shutdown_marker(kDriverFunction);
	return !marker.empty() && write_marker(marker.c_str());
}

// What the next boot needs besides the new flash: the package's archive in the data
// volume and the orderly-shutdown marker. Both are tried: 0, or 21 (said) when
// either failed.
int prepare_next_boot() {
	const bool moved = move_package_archive();
	const bool marked = mark_orderly_shutdown();
	return moved && marked ? 0 : report_next_boot_not_prepared(kDriverFunction);
}

// The end of a run whose writing and migration succeeded. The new flash is written
// and stays whatever happens here (restoring the old one would undo a migration the
// new firmware's settings already carry): it is recorded as verified, the next boot
// prepared, the saved copy released (flash_end.h). The run claims success only when
// all of it held; else it ends in phase C with the code of what failed.
int finish_success(RunContext &run) {
	run.progress().report(100);
	if (int code = end_with_new_flash(run, kDriverFunction, prepare_next_boot, BackupAfter::kRemove); code != 0)
		return code;
	run.progress().enter('R', 0);
	KORA_LOG_TEXT(LOG_ERR, "%s", "Congratulation!! The update has been completed!!");
	UPDTLog("Congratulation!! The update has been completed!!");
	return 0;
}

}  // namespace

int conclude_flash_run(RunContext &run, const UpdateStages &stages, int code) {
	if (code == 0)
		return finish_success(run);
	if (code != UPDT_ERR_WRITE_FLASH && code != UPDT_ERR_CONFIG)
		return code;  // nothing was written yet: nothing to restore or remove
	std::vector<OldGeometry> old = old_geometry_of(run.fis(), gPatchInfo, run.partitions());
	auto restore = [&run, &stages] { return stages.roll_back(run.fis().entries(), run.fis().count()); };
	if (roll_back_flash(run, old, kDriverFunction, restore))
		release_after_rollback(run, kDriverFunction);
	return code;
}

int end_database_stop(RunContext &run) {
	return end_with_new_flash(run, kDriverFunction, [] { return UPDT_ERR_MIGRATION; }, BackupAfter::kKeep);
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
		KORA_LOG_TEXT(LOG_ERR, "%s", szMsg);
		UPDTLog(szMsg);
	}
	if (run.mtu_lowered())
		KORANetSetMTUValue(run.saved_mtu(), "eth0");
	run.progress().finish(code);
	return code;
}

}  // namespace kora::updater
