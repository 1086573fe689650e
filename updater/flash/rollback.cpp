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
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "the saved copy holds no copy of [%s] as it was", entry_name(old).c_str());
		return false;
	}
	current_run().flash().mark_unlocking(index, partition_lock_state(device));
	if (KORAMTDUnlockPartition(device) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "unlock [%s] fail", device);
		return false;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
	              "KORAMTDErasePartition(%s)...", device);
	if (KORAMTDErasePartition(device) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDErasePartition() fail");
		return false;
	}
	// A restore that wrote other bytes than the saved ones is no restore: b@ckup must stay.
	if (!copy.write_to(part, device, old.size, kFunction)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction),
		              "[%s] does not hold its saved copy [%s]", device,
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
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDModifyFISEntry() fail");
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
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "get idx of partition %d [%s] fail", index, record.pszPart);
		return false;
	}
	const FISDIRENTRY &old = entries[at];
	const char *device = SzUPDTGetDeviceByName(record.pszPart);
	if (device == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to get device path");
		return false;
	}
	if (restore.geometry && KORAMTDModifyPartitionSize(device, old.flash_base, old.size) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDModifyPartitionSize() fail");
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

// The saved copy this run made, through the descriptor it holds, its mark still
// the one it wrote and every copy proved; false (logged) when it cannot be used:
// nothing may be written from it then.
bool open_proved_copy(SavedCopy *copy) {
	if (copy->open_own(current_run().own_copy()) == SavedCopyState::kInUse && copy->prove())
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
	              "the saved copy cannot be used, nothing is restored");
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
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDLockPartition(%s) fail",
			              device ? device : gPatchInfo[i].pszPart);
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
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "the changed partitions cannot be restored from the record");
		return -1;
	}
	SavedCopy copy;
	if (plan.decision == RollbackDecision::kRestore && plan_needs_copy(plan) && !open_proved_copy(&copy))
		return -1;
	for (int i = 0; i < gUpdateState.nPartitions; ++i) {
		const PartitionRestore *restore = plan.find(i);
		if (plan.decision != RollbackDecision::kRestore || restore == nullptr) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "skip recoverying [%s]",
			              gPatchInfo[i].pszPart);
			continue;
		}
		if (!restore_partition(i, *restore, pEntries, cEntries, copy))
			return -1;
	}
	// The old content is back; its old protection, too (a refusal is logged only).
	(void)lock_again();
	return 0;
}
