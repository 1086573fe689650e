// rollback.cpp - the rollback: the run's rollback plan (context/rollback_plan.h)
// carried out on the flash, partition by partition in layout order, from b@ckup
// and the FIS directory read at the start. It restores what the plan names and
// nothing else. Before the first change every saved copy proves itself against its
// mark (saved_copy.h); each partition is written from its proved copy and read back
// against the mark's digest. It locks again what the run unlocked while it was
// write-protected, and stops at the first failure (the driver then keeps b@ckup and
// says so).
#include <cstring>
#include <string>

#include "context/fis_directory.h"
#include "flash/partition_locks.h"
#include "flash/saved_copy.h"
#include "report/log.h"
#include "context/run_context.h"
#include "stages.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "UPDTRollBack";

// Unlock, erase, the proved copy written back and read back.
bool restore_content(int index, const char *device, const FISDIRENTRY &old, const SavedCopy &copy) {
	int part = copy.find(entry_name(old).c_str());
	if (part < 0 || copy.partitions()[static_cast<size_t>(part)].bytes != old.size) {
		UPDT_LOG(kFunction, "the saved copy holds no copy of [%s] as it was", entry_name(old).c_str());
		return false;
	}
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
	// A restore that wrote other bytes than the saved ones is no restore: b@ckup must stay.
	if (!copy.write_to(part, device, old.size, kFunction)) {
		UPDT_LOG_TEXT("%s: [%s] does not hold its saved copy [%s]", kFunction, device,
		              saved_copy_path(old).c_str());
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
                       int count, const SavedCopy &copy) {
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
	if (restore.content && !restore_content(index, device, old, copy))
		return false;
	return !restore.fis_entry || restore_fis_entry(old);
}

// The plan restores the content of some partition: it needs the saved copy.
bool plan_needs_copy(const RollbackPlan &plan) {
	for (const PartitionRestore &r : plan.partitions)
		if (r.content)
			return true;
	return false;
}

// The package directory's saved copy, marked in use and every copy proved; false
// (logged) when it cannot be used: nothing may be written from it then.
bool open_proved_copy(SavedCopy *copy) {
	if (copy->open(gszUpdateDir) == SavedCopyState::kInUse && copy->prove())
		return true;
	UPDT_LOG(kFunction, "the saved copy cannot be used, nothing is restored");
	return false;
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
	SavedCopy copy;
	if (plan.decision == RollbackDecision::kRestore && plan_needs_copy(plan) && !open_proved_copy(&copy))
		return -1;
	for (int i = 0; i < gUpdateState.nPartitions; ++i) {
		const PartitionRestore *restore = plan.find(i);
		if (plan.decision != RollbackDecision::kRestore || restore == nullptr) {
			UPDT_LOG_TEXT("%s: skip recoverying [%s]", __func__, gPatchInfo[i].pszPart);
			continue;
		}
		if (!restore_partition(i, *restore, pEntries, cEntries, copy))
			return -1;
	}
	// The old content is back; its old protection, too (a refusal is logged only).
	(void)lock_again();
	return 0;
}
