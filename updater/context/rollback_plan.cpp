// rollback_plan.cpp - the rollback decisions of a failed run, from its flash record.
#include "context/rollback_plan.h"

namespace kora::updater {

namespace {

// Ranges are half-open and summed in 64 bits, so start plus size cannot wrap. An empty range never
// overlaps anything. Example: [0x1000, 0x2000) and [0x2000, 0x3000) do not overlap, since 0x2000 <
// 0x2000 is false.
bool overlaps(uint64_t a_start, uint64_t a_size, uint64_t b_start, uint64_t b_size) {
	return a_size > 0 && b_size > 0 && a_start < b_start + b_size && b_start < a_start + a_size;
}

// True when an erase or write of any partition covered bytes of `old`.
bool old_bytes_overwritten(const FlashRecord &record, const OldGeometry &old) {
	// Without the old geometry there is no range to compare. plan_rollback marks such a partition
	// impossible anyway.
	if (!old.known)
		return false;
	for (int j = 0; j < record.partitions(); ++j) {
		const PartitionTouch &t = record.touch(j);
		if (t.content_changed() && overlaps(t.start, t.size, old.start, old.size))
			return true;
	}
	return false;
}

PartitionRestore restore_of(const FlashRecord &record, int index, const OldGeometry &old) {
	const PartitionTouch &t = record.touch(index);
	PartitionRestore r;
	r.index = index;
	r.geometry = t.geometry_changed;
	// Another partition's erase can take this partition's old bytes. Example: partition 2 erased
	// 0x40000 with size 0x20000, and partition 3 used to lie at 0x50000. Partition 3 then gets a
	// content restore, though nothing marked it.
	r.content = t.content_changed() || old_bytes_overwritten(record, old);
	r.fis_entry = t.fis_entry_rewritten;
	return r;
}

}  // namespace

const PartitionRestore *RollbackPlan::find(int index) const noexcept {
	for (const PartitionRestore &r : partitions)
		if (r.index == index)
			return &r;
	return nullptr;
}

RollbackPlan plan_rollback(const FlashRecord &record, std::span<const OldGeometry> old,
                           bool group_update) {
	RollbackPlan plan;
	if (!record.anything_touched())
		return plan;  // kNothingTouched
	// This check comes after the nothing-touched test, so a group update that changed nothing
	// still reports kNothingTouched.
	if (group_update) {
		plan.decision = RollbackDecision::kGroupUpdate;
		return plan;
	}
	// Even when the record is untracked, the loop still runs, so the plan lists what is lost.
	bool possible = !record.untracked();
	for (int i = 0; i < record.partitions(); ++i) {
		// A partition past the end of `old` counts as unknown geometry. If it needs any restore,
		// the plan becomes impossible.
		OldGeometry geometry = i < static_cast<int>(old.size()) ? old[static_cast<size_t>(i)]
		                                                        : OldGeometry{};
		PartitionRestore r = restore_of(record, i, geometry);
		if (!r.geometry && !r.content && !r.fis_entry)
			continue;
		if (!geometry.known || (r.content && !record.backup_complete()))
			possible = false;
		plan.partitions.push_back(r);
	}
	plan.decision = possible ? RollbackDecision::kRestore : RollbackDecision::kImpossible;
	return plan;
}

std::vector<OldGeometry> old_geometry_of(const FisDirectory &fis, const PATCHINFO *records,
                                         int count) {
	// A negative count gives an empty vector. Names missing from the directory stay known = false.
	std::vector<OldGeometry> old(static_cast<size_t>(count > 0 ? count : 0));
	for (int i = 0; i < count; ++i) {
		const FISDIRENTRY *entry = fis.find(records[i].pszPart);
		if (entry != nullptr)
			old[static_cast<size_t>(i)] = OldGeometry{true, entry->flash_base, entry->size};
	}
	return old;
}

const char *decision_name(RollbackDecision decision) noexcept {
	switch (decision) {
	case RollbackDecision::kNothingTouched:
		return "nothing touched";
	case RollbackDecision::kGroupUpdate:
		return "group update";
	case RollbackDecision::kRestore:
		return "restore";
	case RollbackDecision::kImpossible:
		return "impossible";
	}
	// Reached only by a value cast from outside the four enumerators.
	return "unknown";
}

}  // namespace kora::updater
