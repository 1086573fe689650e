// The run's flash record and the rollback decided from it: nothing touched restores
// nothing, only what was touched is restored, bytes another partition's erase or
// write covered count as touched, and a rollback that could not be whole is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/flash_record.h"
#include "context/rollback_plan.h"

using namespace kora::updater;

namespace {

// The standard layout's eight partitions before the run (erase block 0x10000):
// RedBoot, zImage, rd.gz, AllLib.tgz, vendor, koracfg, RedBoot Config, FIS Directory.
const std::vector<OldGeometry> kOld = {
	{true, 0x000000, 0x040000}, {true, 0x040000, 0x200000}, {true, 0x240000, 0x300000},
	{true, 0x540000, 0x400000}, {true, 0x940000, 0x010000}, {true, 0x950000, 0x010000},
	{true, 0x960000, 0x010000}, {true, 0x970000, 0x010000},
};

// "1:gcf" = partition 1: geometry, content and FIS entry restored.
std::string describe(const RollbackPlan &plan) {
	std::string out = decision_name(plan.decision);
	for (const PartitionRestore &r : plan.partitions) {
		out += " " + std::to_string(r.index) + ":";
		out += r.geometry ? "g" : "";
		out += r.content ? "c" : "";
		out += r.fis_entry ? "f" : "";
	}
	return out;
}

TEST(RollbackPlan, DecisionsFollowWhatWasTouched) {
	struct Case {
		const char *name;
		bool backup_complete;
		bool group_update;
		std::function<void(FlashRecord &)> touch;
		std::vector<OldGeometry> old;
		std::string expected;
	} cases[] = {
		{"nothing touched", true, false, [](FlashRecord &) {}, kOld, "nothing touched"},
		{"nothing touched, no saved copy", false, false, [](FlashRecord &) {}, kOld,
		 "nothing touched"},
		{"geometry changed only", true, false,
		 [](FlashRecord &r) { r.mark_geometry_changed(1); }, kOld, "restore 1:g"},
		{"geometry changed only needs no saved copy", false, false,
		 [](FlashRecord &r) { r.mark_geometry_changed(1); }, kOld, "restore 1:g"},
		{"erased in its own place", true, false,
		 [](FlashRecord &r) { r.mark_erased(1, 0x040000, 0x200000); }, kOld, "restore 1:c"},
		{"written and re-entered", true, false,
		 [](FlashRecord &r) {
			 r.mark_geometry_changed(1);
			 r.mark_erased(1, 0x040000, 0x220000);
			 r.mark_written(1, 0x040000, 0x220000);
			 r.mark_fis_entry_rewritten(1);
			 r.mark_geometry_changed(2);
		 },
		 kOld, "restore 1:gcf 2:gc"},  // the grown zImage covered rd.gz's first block
		{"moved partition not yet erased keeps its bytes", true, false,
		 [](FlashRecord &r) {
			 r.mark_geometry_changed(1);
			 r.mark_geometry_changed(2);
			 r.mark_erased(1, 0x040000, 0x200000);
		 },
		 kOld, "restore 1:gc 2:g"},
		{"content changed without a complete saved copy", false, false,
		 [](FlashRecord &r) { r.mark_erased(1, 0x040000, 0x200000); }, kOld, "impossible 1:c"},
		{"group update", false, true,
		 [](FlashRecord &r) { r.mark_erased(1, 0x040000, 0x200000); }, kOld, "group update"},
		{"old geometry unknown", true, false, [](FlashRecord &r) { r.mark_geometry_changed(3); },
		 {kOld.begin(), kOld.begin() + 3}, "impossible 3:g"},
		{"change outside the layout", true, false,
		 [](FlashRecord &r) { r.mark_erased(8, 0, 0x10000); }, kOld, "impossible"},
	};
	for (const auto &c : cases) {
		FlashRecord record;
		record.reset(8);
		if (c.backup_complete)
			record.mark_backup_complete();
		c.touch(record);
		EXPECT_EQ(describe(plan_rollback(record, c.old, c.group_update)), c.expected) << c.name;
	}
}

TEST(FlashRecord, ErasesAndWritesCoverTheirWholeRange) {
	FlashRecord record;
	record.reset(8);
	record.mark_erased(2, 0x240000, 0x100000);
	record.mark_written(2, 0x200000, 0x080000);  // after a geometry change
	const PartitionTouch &t = record.touch(2);
	EXPECT_TRUE(t.erased && t.written && !t.geometry_changed && !t.fis_entry_rewritten);
	EXPECT_EQ(t.start, 0x200000u);
	EXPECT_EQ(t.size, 0x140000u);  // the hull of both ranges
	// A range that ends at the top of the address space stays whole.
	record.mark_erased(7, 0xFFFF0000u, 0x10000);
	EXPECT_EQ(record.touch(7).start + (record.touch(7).size - 1), 0xFFFFFFFFu);
}

TEST(FlashRecord, ResetForgetsEverything) {
	FlashRecord record;
	record.reset(6);
	record.mark_backup_complete();
	record.mark_fis_entry_rewritten(5);
	record.mark_geometry_changed(6);  // outside a 6-partition layout
	EXPECT_TRUE(record.anything_touched());
	EXPECT_TRUE(record.untracked());
	EXPECT_FALSE(record.touch(6).any());
	record.reset(8);
	EXPECT_FALSE(record.anything_touched());
	EXPECT_FALSE(record.backup_complete());
	EXPECT_FALSE(record.untracked());
	EXPECT_EQ(record.partitions(), 8);
}

}  // namespace
