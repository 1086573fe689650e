// rollback.cpp - the rollback: the run's rollback plan (context/rollback_plan.h)
// carried out on the flash, partition by partition in layout order, from b@ckup
// and the FIS directory read at the start. It restores what the plan names and
// nothing else, reads every restored partition back against its saved copy, locks
// again what the run unlocked while it was write-protected, and stops at the first
// failure (the driver then keeps b@ckup and says so).
#include <cstring>
#include <string>

#include "context/fis_directory.h"
#include "flash/image_io.h"
#include "flash/partition_locks.h"
#include "flash/saved_copy.h"
#include "report/log.h"
#include "context/run_context.h"
#include "stages.h"

namespace kora::updater {

namespace {

constexpr int kRestoreBlock = 131072;
constexpr int kCompareBlock = 8192;
constexpr const char *kFunction = "UPDTRollBack";

// Unlock, erase, the saved copy written back with dd and read back.
bool restore_content(int index, const char *device, const FISDIRENTRY &old) {
	current_run().flash().mark_unlocking(index, partition_lock_state(device));
	if (KORAMTDUnlockPartition(device) < 0) {
		UPDT_LOG_TEXT("%s: unlock [%s] fail", kFunction, device);
		return false;
	}
	UPDT_LOG_SOURCE(kFunction, "KORAMTDErasePartition(%s)...", device);
	if (KORAMTDErasePartition(device) < 0) {
		UPDT_LOG_TEXT("%s: KORAMTDErasePartition() fail", kFunction);
		return false;
	}
	std::string saved = saved_copy_path(old);
	if (!run_dd(UPDT_CALLER(kFunction), saved, device, kRestoreBlock))
		return false;
	// A restore that wrote other bytes than the saved ones is no restore: b@ckup must stay.
	if (verify_device_content(saved.c_str(), device, old.size, kCompareBlock) < 0) {
		UPDT_LOG_TEXT("%s: [%s] does not hold its saved copy [%s]", kFunction, device, saved.c_str());
		return false;
	}
	return true;
}

bool restore_fis_entry(const FISDIRENTRY &old) {
	FISUPDATEENTRY entry{};
	strncpy(entry.name, entry_name(old).c_str(), sizeof(entry.name) - 1);
	entry.flash_base = old.flash_base;
	entry.size = old.size;
	entry.data_length = old.data_length;
	if (KORAMTDModifyFISEntry(gszDevMtdPartition, &entry) < 0) {
		UPDT_LOG_TEXT("%s: KORAMTDModifyFISEntry() fail", kFunction);
		return false;
	}
	return true;
}

// Puts back what `restore` names of layout record `index`: its old geometry, its
// content, its old FIS entry, in that order. False (logged) at the first failure.
bool restore_partition(int index, const PartitionRestore &restore, const FISDIRENTRY *entries,
                       int count) {
	const PATCHINFO &record = gPatchInfo[index];
	int at = GetIdxByName(record.pszPart, entries, count);
	if (at < 0) {
		UPDT_LOG(kFunction, "get idx of partition %d [%s] fail", index, record.pszPart);
		return false;
	}
	const FISDIRENTRY &old = entries[at];
	const char *device = SzUPDTGetDeviceByName(record.pszPart);
	if (device == nullptr) {
		UPDT_LOG(kFunction, "fail to get device path");
		return false;
	}
	if (restore.geometry && KORAMTDModifyPartitionSize(device, old.flash_base, old.size) < 0) {
		UPDT_LOG_TEXT("%s: KORAMTDModifyPartitionSize() fail", kFunction);
		return false;
	}
	if (restore.content && !restore_content(index, device, old))
		return false;
	return !restore.fis_entry || restore_fis_entry(old);
}

// Every partition of the layout that the run unlocked while it was write-protected
// is protected again. False (logged) when one refuses.
bool lock_again() {
	bool all = true;
	for (int i = 0; i < gUpdateState.nPartitions; ++i) {
		if (!current_run().flash().touch(i).was_locked)
			continue;
		const char *device = SzUPDTGetDeviceByName(gPatchInfo[i].pszPart);
		if (device == nullptr || KORAMTDLockPartition(device) < 0) {
			UPDT_LOG_TEXT("%s: KORAMTDLockPartition(%s) fail", kFunction, device ? device : gPatchInfo[i].pszPart);
			all = false;
		}
	}
	return all;
}

}  // namespace

}  // namespace kora::updater

int UPDTRollBack(FISDIRENTRY *pEntries, int cEntries) {
	using namespace kora::updater;
	if (!directory_given(__func__, pEntries, cEntries))
		return -1;
	const RollbackPlan &plan = current_run().rollback_plan();
	if (plan.decision == RollbackDecision::kImpossible) {
		UPDT_LOG(__func__, "the changed partitions cannot be restored from the record");
		return -1;
	}
	for (int i = 0; i < gUpdateState.nPartitions; ++i) {
		const PartitionRestore *restore = plan.find(i);
		if (plan.decision != RollbackDecision::kRestore || restore == nullptr) {
			UPDT_LOG_TEXT("%s: skip recoverying [%s]", __func__, gPatchInfo[i].pszPart);
			continue;
		}
		if (!restore_partition(i, *restore, pEntries, cEntries))
			return -1;
	}
	// The old content is back; its old protection, too (a refusal is logged only).
	(void)lock_again();
	return 0;
}
