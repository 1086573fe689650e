// rollback_plan.h - what the end of a failed run restores on the flash, decided from
// the run's flash record alone: only what was touched, and nothing at all when
// nothing was. The rollback stage carries the plan out; the driver keeps b@ckup
// whenever the plan cannot be carried out whole (it is then the only copy of the
// old flash).
#pragma once

#include <cstdint>

#include <span>
#include <vector>

#include "context/fis_directory.h"
#include "context/flash_layout.h"
#include "context/flash_record.h"

namespace kora::updater {

// Where a partition lay before the run, from the FIS directory read at its start.
struct OldGeometry {
	bool known = false;  // the old directory has an entry of the partition's name
	uint32_t start = 0;
	uint32_t size = 0;
};

// The restore of one partition of the layout (by its index in gPatchInfo).
struct PartitionRestore {
	int index = 0;
	bool geometry = false;   // set the old offset and size again
	bool content = false;    // unlock, erase and write the saved copy back
	bool fis_entry = false;  // rewrite the old FIS directory entry
};

enum class RollbackDecision {
	kNothingTouched,  // the flash is as it was: nothing to restore
	kGroupUpdate,     // a group update never rolls back (it saves nothing)
	kRestore,         // restore the partitions listed
	kImpossible,      // what was changed cannot be put back (no complete saved copy, an
	                  // old geometry unknown, a change the record could not place)
};

struct RollbackPlan {
	RollbackDecision decision = RollbackDecision::kNothingTouched;
	// Layout order; only partitions with something to restore. Filled for
	// kRestore and kImpossible (then it names what is lost).
	std::vector<PartitionRestore> partitions;

	// The restore planned for partition `index`, or nullptr when it needs none.
	const PartitionRestore *find(int index) const noexcept;
};

// Decides the rollback. A partition's content is restored when it was erased or
// written, or when an erase or write of another partition covered any of its old
// bytes; its geometry when it was set anew; its FIS entry when that was rewritten.
// Content needs the complete saved copy; every restore needs the old geometry.
RollbackPlan plan_rollback(const FlashRecord &record, std::span<const OldGeometry> old,
                           bool group_update);

// The old geometry of the first `count` layout records, looked up by name.
std::vector<OldGeometry> old_geometry_of(const FisDirectory &fis, const PATCHINFO *records,
                                         int count);

// Short name of a decision for log lines ("nothing touched", "restore" ...).
const char *decision_name(RollbackDecision decision) noexcept;

}  // namespace kora::updater
