// msys_update.cpp - the update path of the second flash type, from the partition
// table to the end of the configuration migration: table, patch records, saved
// copy, (re)division and writing, migration; then the new flash recorded as
// verified, the archive moved to the data volume and the copy released (the run
// claims success only once all of it held), or the rollback the run's flash record
// calls for (the archive then stays in the package). b@ckup goes unless it is the
// only copy of an old flash that was not restored whole.
#include <vector>

#include "flash/flash_end.h"
#include "msys/msys.h"
#include "report/log.h"
#include "context/run_context.h"
#include "stages.h"
#include "context/update_codes.h"
#include "report/report.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "UPDTMSysUpdate";

// Moves to `phase` and writes it with `value`; the driver's letter is the writer's.
void enter_phase(char *pchPhase, char phase, int value) {
	current_run().progress().enter(phase, value);
	if (pchPhase != nullptr)
		*pchPhase = phase;
}

void log_table(const FISDIRENTRY *entries) {
	KORA_LOG_TEXT(LOG_ERR, "number of partitions = [%d]", UPDT_MSYS_PARTITIONS);
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		KORA_LOG_TEXT(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", entries[i].name,
		              static_cast<unsigned long>(entries[i].flash_base),
		              static_cast<unsigned long>(entries[i].size),
		              static_cast<unsigned long>(entries[i].data_length));
}

// Table, records, saved copy: 0, or 18, 19, 15 with nothing changed.
int prepare(FISDIRENTRY *entries) {
	RunContext &run = current_run();
	if (UPDTMSysGetPartitionInfo(entries) < 0)
		return UPDT_ERR_READ_FIS;
	log_table(entries);
	run.progress().report(10);
	if (UPDTMSysInitPatchInfo(entries, UPDT_MSYS_PARTITIONS) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to initialize patch info ");
		return UPDT_ERR_PATCH_INFO;
	}
	run.progress().report(20);
	if (!run.group_update()) {
		if (UPDTBackupOldPartition(entries, UPDT_MSYS_PARTITIONS) < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
			              "fail to backup old patch info ");
			return UPDT_ERR_SAVE_PARTITIONS;
		}
		run.flash().mark_backup_complete();
	}
	return 0;
}

// The writing and the migration: 0, or 20 or 17 (the flash needs restoring).
int write_and_migrate(char *pchPhase, FISDIRENTRY *entries, int *repartitioned) {
	RunContext &run = current_run();
	run.progress().report(60);
	if (UPDTMSysDoPatch(entries, UPDT_MSYS_PARTITIONS, repartitioned) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to patch new binaries!!");
		return UPDT_ERR_WRITE_FLASH;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
	              "Turn on the reinstall library flag...!!");
	run.progress().report(100);
	enter_phase(pchPhase, 'C', 0);
	if (!run.group_update() && UPDTUpdateConfig() == -1)
		return UPDT_ERR_CONFIG;
	return 0;
}

// The archive the next boot needs moved: 0, or 21 (said).
int prepare_next_boot() {
	return move_package_archive(kFunction) ? 0 : report_next_boot_not_prepared(kFunction);
}

// The new flash written and migrated: recorded as verified, the archive moved, the
// saved copy released (flash_end.h); success claimed only when all of it held.
int finish_new_flash(char *pchPhase) {
	RunContext &run = current_run();
	run.progress().report(100);
	if (int code = end_with_new_flash(run, kFunction, prepare_next_boot, BackupAfter::kRemove); code != 0)
		return code;
	enter_phase(pchPhase, 'R', 0);
	KORA_LOG_TEXT(LOG_ERR, "%s", "Congratulation!! The update has been completed!!");
	UPDTLog("Congratulation!! The update has been completed!!");
	return 0;
}

// The rollback after 20 or 17; true when b@ckup may go.
bool roll_back(FISDIRENTRY *entries, int repartitioned) {
	std::vector<OldGeometry> old;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		old.push_back(OldGeometry{true, entries[i].flash_base, entries[i].size});
	return roll_back_flash(current_run(), old, kFunction, [entries, repartitioned] {
		return UPDTMSysRollBack(entries, UPDT_MSYS_PARTITIONS, repartitioned);
	});
}

}  // namespace

}  // namespace kora::updater

int UPDTMSysUpdate(char *pchPhase) {
	using namespace kora::updater;
	FISDIRENTRY entries[UPDT_MSYS_PARTITIONS] = {};
	int repartitioned = 0;
	enter_phase(pchPhase, 'P', 0);
	if (int code = prepare(entries); code != 0)
		return code;
	int code = write_and_migrate(pchPhase, entries, &repartitioned);
	if (code == 0)
		return finish_new_flash(pchPhase);
	// The old flash back: the new system's archive stays in the package, so that no
	// restart pairs the old flash with it.
	if (roll_back(entries, repartitioned))
		release_after_rollback(current_run(), kFunction);
	return code;
}
