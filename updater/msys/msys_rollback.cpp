// msys_rollback.cpp - the rollback of the second flash type: the run's rollback plan
// carried out, the old division first when the flash was divided anew, then each
// partition that lost its old content given back its old data from b@ckup (with
// its old data length) and read back against the mark's digest. Every saved copy
// proves itself before the first change; it stops at the first failure (the saved
// copy then stays).
#include <cstdio>
#include <string>
#include <vector>

#include "context/fis_directory.h"
#include "flash/saved_copy.h"
#include "msys/msys.h"
#include "msys/msys_copy.h"
#include "platform/mtd_control.h"
#include "report/log.h"
#include "context/run_context.h"

namespace kora::updater {

namespace {

// Whether the plan puts a geometry back: the flash was divided anew.
bool plan_divides(const RollbackPlan &plan) {
	for (const PartitionRestore &r : plan.partitions)
		if (r.geometry)
			return true;
	return false;
}

// The old division, from the entries read at the start.
bool divide_as_before(const FISDIRENTRY *entries) {
	int32_t units[UPDT_MSYS_PARTITIONS];
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		units[i] = static_cast<int32_t>((entries[i].size + KORA_MTD_UNIT_SIZE - 1) / KORA_MTD_UNIT_SIZE);
	if (UPDTMSysFormat(units, UPDT_MSYS_PARTITIONS) == 0)
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTMSysRollBack"), "fail to resize");
	return false;
}

// Partition `i` given back its old data (its old data length) from its proved
// saved copy, which must be of the entry read at the start.
bool restore_partition(int i, const FISDIRENTRY &entry, const SavedCopy &copy) {
	const std::vector<SavedPartition> &parts = copy.partitions();
	if (parts.size() != UPDT_MSYS_PARTITIONS || !entry_name_is(parts[static_cast<size_t>(i)].entry, entry_name(entry).c_str()) ||
	    parts[static_cast<size_t>(i)].entry.data_length != entry.data_length) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTMSysRollBack"),
		              "the saved copy holds no copy of [%s] as it was", entry_name(entry).c_str());
		return false;
	}
	return write_partition_from_copy("UPDTMSysRollBack", i, copy, i);
}

// Whether the plan writes any partition's content back.
bool plan_writes(const RollbackPlan &plan) {
	for (const PartitionRestore &r : plan.partitions)
		if (r.content)
			return true;
	return false;
}

}  // namespace

}  // namespace kora::updater

int UPDTMSysRollBack(FISDIRENTRY *pEntries, int cEntries, int fRepartitioned) {
	using namespace kora::updater;
	if (pEntries == nullptr || cEntries < UPDT_MSYS_PARTITIONS) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error ");
		return -1;
	}
	const RollbackPlan &plan = current_run().rollback_plan();
	if (plan.decision == RollbackDecision::kImpossible) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "the changed partitions cannot be restored from the record");
		return -1;
	}
	// A new division (also one that failed half way) erased every partition.
	bool divided = fRepartitioned == 1 || plan_divides(plan);
	SavedCopy copy;
	if ((divided || plan_writes(plan)) &&
	    (copy.open_own(current_run().own_copy()) != SavedCopyState::kInUse || !copy.prove())) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "the saved copy cannot be used, nothing is restored");
		return -1;
	}
	if (divided && !divide_as_before(pEntries))
		return -1;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		const PartitionRestore *restore = plan.find(i);
		if (!divided && (restore == nullptr || !restore->content)) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "skip recoverying [%s]",
			              gPatchInfo[i].pszPart);
			continue;
		}
		if (!restore_partition(i, pEntries[i], copy))
			return -1;
		current_run().progress().report(65 + 5 * i);
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "Finish updating [%s]",
		              gPatchInfo[i].pszPart);
	}
	return 0;
}
