// The patch records and the repartitioning: records built from the FIS directory
// and the package's images, the donor rules (largest balance, lowest index among
// equals, never a fixed partition or the boot loader), the moves that follow, the
// lookups by name, and the check that a planned layout can be written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flash/repartition.h"
#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "context/update_state.h"
#include "updater/flash_fixture.hpp"
#include "stages.h"

using namespace kora::test;

namespace {

// The standard directory's kernel, ramdisk and library partitions are 0x100000 bytes each, 16 of
// these blocks, which is where the balances expected below start from.
constexpr uint32_t E = 0x10000;  // erase block of the standard test flash

// The entry is zero-initialized first, so every field not set here stays 0 and a name shorter than
// the field keeps NUL bytes after it; only as many name bytes as fit are copied.
FISDIRENTRY Entry(const char *name, uint32_t base, uint32_t size, uint32_t length) {
	FISDIRENTRY e{};
	memcpy(e.name, name, std::min(strlen(name), sizeof(e.name)));  // 16 characters: no NUL
	e.flash_base = base;
	e.size = size;
	e.data_length = length;
	return e;
}

// The standard flash's directory (StandardFlash()), with data lengths.
std::vector<FISDIRENTRY> StandardDirectory() {
	// Each base is the previous base plus its size, so the partitions lie end to end from
	// 0xFFC00000 to the directory's end at 0xFFFF0000.
	return {Entry("RedBoot", 0xFFC00000, 0x40000, 0x3A448),
	        Entry("zImage", 0xFFC40000, 0x100000, 0x1F000),
	        Entry("rd.gz", 0xFFD40000, 0x100000, 0),
	        Entry("AllLib.tgz", 0xFFE40000, 0x100000, 0),
	        Entry("vendor", 0xFFF40000, 0x10000, 0x10000),
	        Entry("koracfg", 0xFFF50000, 0x80000, 0),
	        Entry("RedBoot Config", 0xFFFD0000, 0x10000, 0x1000),
	        Entry("FIS Directory", 0xFFFE0000, 0x10000, 0x800)};
}

// The standard layout chosen, its flash served, the package directory entered.
void StageStandardLayout() {
	// The selected layout's partition count is kept in the shared update state before any record
	// is built.
	gUpdateState.nPartitions = UPDTSelectLayout(0);
	// Without served devices the record build cannot get device info (see the erase-block test),
	// so this must come before UPDTInitPatchInfo.
	BuildDevices(StandardFlash());
	std::filesystem::create_directories("/volume1/pkg");
	// The cases unlink "zImage" by a relative name, which reaches /volume1/pkg/zImage only from
	// this directory.
	ASSERT_EQ(chdir("/volume1/pkg"), 0);
}

TEST(PatchInfo, RecordsFromTheDirectoryAndTheImages) {
	StageStandardLayout();
	// An image of -1 leaves no file at all, unlike an empty image of 0 bytes, which still marks
	// the partition for update.
	struct Case {
		const char *name;
		long long image;  // bytes of zImage in the package; -1: none
		const char *fis_name;
		uint32_t data_length, blocks_logged;
		int32_t balance, need_update;
	} cases[] = {
		{"exact multiple of the erase block", 2 * E, "zImage", 2 * E, 2, 14, 1},
		{"one byte more", 2 * E + 1, "zImage", 2 * E + 1, 3, 13, 1},
		{"empty image", 0, "zImage", 0, 0, 16, 1},
		{"no image: the entry's data length", -1, "zImage", 0x1F000, 2, 14, 0},
		{"directory name in capitals", 5, "ZIMAGE", 5, 1, 15, 1},
	};
	// Blocks round up and the balance is the partition's 16 blocks minus them: 2*E+1 bytes need 3
	// blocks, balance 13; with no image the entry's 0x1F000 fits in 2 blocks, balance 14, and
	// nothing is to be written.
	for (const auto &c : cases) {
		ClearSyslog();
		// Removes what an earlier case wrote, so a case with no image really has none.
		unlink("zImage");
		if (c.image >= 0)
			WriteFile("/volume1/pkg/zImage", std::string(static_cast<size_t>(c.image), 'k'));
		std::vector<FISDIRENTRY> dir = StandardDirectory();
		// Only the directory's name changes; the expected log still reads part[zImage]
		// file[zImage], so "ZIMAGE" is matched to the layout's kernel record regardless of case.
		strcpy(dir[1].name, c.fis_name);
		ASSERT_EQ(UPDTInitPatchInfo(dir.data(), static_cast<int>(dir.size())), 0) << c.name;
		const PATCHINFO &z = gPatchInfo[1];
		EXPECT_EQ(gEraseBlockSize, E) << c.name;
		EXPECT_EQ(z.ulStart, 0xFFC40000u) << c.name;
		EXPECT_EQ(z.ulSize, 0x100000u) << c.name;
		EXPECT_EQ(z.ulDataLen, c.data_length) << c.name;
		EXPECT_EQ(z.iBalance, c.balance) << c.name;
		// A freshly built record has no delta; the repartitioning test below is where deltas
		// appear.
		EXPECT_EQ(z.iDelta, 0) << c.name;
		EXPECT_EQ(z.fNeedUpdate, c.need_update) << c.name;
		char line[200];
		snprintf(line, sizeof(line),
		         "PATCHINFO: part[zImage] file[zImage] start = [0xFFC40000] size[0x1048576] "
		         "datalen=[0x%08X] nblock[%u] balance[%d] fneedupdate[%d]",
		         c.data_length, c.blocks_logged, c.balance, c.need_update);
		EXPECT_TRUE(SyslogHas(line)) << c.name;
		// The missing-image message is logged exactly when no image file was written.
		EXPECT_EQ(SyslogContains("file [zImage] not included in the patch package "), c.image < 0)
		    << c.name;
	}
	// 0x003B0000 is the span from the kernel's base 0xFFC40000 to the directory's end 0xFFFF0000,
	// the 59 blocks the limit check counts; the boot loader's 4 blocks lie below it.
	EXPECT_TRUE(SyslogHas("flashsize = 0x003B0000, eraseblock = 0x00010000"));
}

TEST(PatchInfo, RefusesWhatItCannotBuild) {
	StageStandardLayout();
	struct Case {
		const char *name;
		void (*change)(std::vector<FISDIRENTRY> &);
		const char *logged;
	} cases[] = {
		{"no FIS directory entry", [](std::vector<FISDIRENTRY> &d) { d.pop_back(); },
		 "): ulAddrMtd7 = 0, ulAddrMtd0 = ffc40000, ulSizeMtd7 = 0"},
		{"directory below the kernel", [](std::vector<FISDIRENTRY> &d) { d[7].flash_base = 0xFFC00000; },
		 "): flashsize == 0"},
		{"a layout partition missing", [](std::vector<FISDIRENTRY> &d) { strcpy(d[5].name, "other"); },
		 "): get idx of partition 5 [koracfg] fail"},
		// 59 usable blocks from the kernel to the directory's end; 4 + 1 + 1 + 1 are
		// needed besides the kernel's.
		{"one block more than the flash holds",
		 [](std::vector<FISDIRENTRY> &d) { d[1].data_length = 52 * E + 1; },
		 "): the binary size exceeds flash size limit(total = 60)"},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		std::vector<FISDIRENTRY> dir = StandardDirectory();
		c.change(dir);
		// Each change is made to a fresh copy of the directory, so only one fault is present per
		// case.
		EXPECT_EQ(UPDTInitPatchInfo(dir.data(), static_cast<int>(dir.size())), -1) << c.name;
		EXPECT_TRUE(SyslogContains(c.logged)) << c.name;
	}
	// As many blocks as the flash holds pass.
	std::vector<FISDIRENTRY> dir = StandardDirectory();
	// 52 blocks for the kernel plus the 7 others make exactly 59, so a total equal to the flash's
	// count is accepted.
	dir[1].data_length = 52 * E;
	EXPECT_EQ(UPDTInitPatchInfo(dir.data(), static_cast<int>(dir.size())), 0);
	// A null directory and a count of 0 are both refused and logged as a parameter error.
	EXPECT_EQ(UPDTInitPatchInfo(nullptr, 8), -1);
	EXPECT_EQ(UPDTInitPatchInfo(dir.data(), 0), -1);
	EXPECT_TRUE(SyslogContains("): parameter error "));
}

// An image the file system cannot answer for is no missing image: the partition
// would silently keep its old content.
TEST(PatchInfo, ImageThatCannotBeLookedAtStopsTheBuild) {
	StageStandardLayout();
	// A link to itself makes any stat of it fail with ELOOP, errno 40 on Linux, rather than
	// ENOENT, so this is not taken for an absent image.
	ASSERT_EQ(symlink("zImage", "/volume1/pkg/zImage"), 0);  // a loop
	std::vector<FISDIRENTRY> dir = StandardDirectory();
	EXPECT_EQ(UPDTInitPatchInfo(dir.data(), static_cast<int>(dir.size())), -1);
	EXPECT_TRUE(SyslogContains("): fail to look at the image [zImage], errno = 40"));
}

TEST(PatchInfo, EraseBlockSizeComesFromTheDirectoryDevice) {
	// No BuildDevices call here, so the device the erase block size comes from cannot be opened.
	gUpdateState.nPartitions = UPDTSelectLayout(0);
	std::vector<FISDIRENTRY> dir = StandardDirectory();
	EXPECT_EQ(UPDTInitPatchInfo(dir.data(), 8), -1);  // no flash served
	EXPECT_TRUE(SyslogContains("UPDTInitPatchInfo("));
	EXPECT_TRUE(SyslogContains("): fail to get device info"));
}

TEST(PatchInfo, NeedResizeLooksAtTheFirstRecordsOnly) {
	struct Case {
		std::vector<int32_t> balances;
		int count;
		int result;
	} cases[] = {
		{{0, 3, 0}, 3, 0}, {{0, -1, 0}, 3, 1}, {{0, 0, -1}, 2, 0}, {{-1}, 0, 0}, {{-1}, -1, 0},
	};
	for (const auto &c : cases) {
		std::vector<PATCHINFO> records(c.balances.size());
		for (size_t i = 0; i < records.size(); ++i)
			records[i].iBalance = c.balances[i];
		// The result is 1 only when a negative balance lies within the first count records: {0, 0,
		// -1} with count 2 gives 0, and counts of 0 or -1 look at nothing.
		EXPECT_EQ(UPDTNeedResize(records.data(), c.count), c.result) << c.count;
	}
	// A null record array gives 0 rather than a failure.
	EXPECT_EQ(UPDTNeedResize(nullptr, 3), 0);
}

// One repartitioning case on the standard layout: balances before, then per record
// the balance, delta, flag, start shift and size change (in erase blocks) after.
struct Resize {
	const char *name;
	std::array<int32_t, 8> balance_before;
	int result;
	std::array<int32_t, 8> balance, delta, need_update, start_blocks, size_blocks;
};

TEST(Repartition, DonorsAndMovesFollowTheRules) {
	// After the gifts each later start shifts by the sum of the deltas before it: in the worked
	// example rd.gz by +2 and AllLib.tgz by 2 - 1 = +1, while vendor and the partitions after it
	// stay put. In the deficit case, blocks go one at a time: rd.gz 2, then rd.gz and AllLib.tgz
	// at 1 each (the lower index first), leaving zImage at -5 + 3 = -2.
	const Resize cases[] = {
		// The worked example: rd.gz gives first (3 beats RedBoot's 0, AllLib.tgz's
		// 3 is not more), then AllLib.tgz (3 beats rd.gz's 2).
		{"worked example", {0, -2, 3, 3, 0, 0, 0, 0}, 0,
		 {0, 0, 2, 2, 0, 0, 0, 0}, {0, 2, -1, -1, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0, 0, 0},
		 {0, 0, 2, 1, 0, 0, 0, 0}, {0, 2, -1, -1, 0, 0, 0, 0}},
		{"tie: the lower index gives", {0, -1, 3, 3, 0, 0, 0, 0}, 0,
		 {0, 0, 2, 3, 0, 0, 0, 0}, {0, 1, -1, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0},
		 {0, 0, 1, 0, 0, 0, 0, 0}, {0, 1, -1, 0, 0, 0, 0, 0}},
		{"the boot loader never gives, however much room it has", {5, -1, 1, 0, 0, 0, 0, 0}, 0,
		 {5, 0, 0, 0, 0, 0, 0, 0}, {0, 1, -1, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0},
		 {0, 0, 1, 0, 0, 0, 0, 0}, {0, 1, -1, 0, 0, 0, 0, 0}},
		{"the boot loader alone has room: no donor", {5, -1, 0, 0, 0, 0, 0, 0}, -1,
		 {5, -1, 0, 0, 0, 0, 0, 0}, {}, {}, {}, {}},
		{"fixed partitions never give", {0, -1, 0, 0, 4, 4, 4, 4}, -1,
		 {0, -1, 0, 0, 4, 4, 4, 4}, {}, {}, {}, {}},
		// Blocks move until the best donor has none left; what moved stays moved.
		{"deficit larger than all spare blocks", {0, -5, 2, 1, 0, 0, 0, 0}, -1,
		 {0, -2, 0, 0, 0, 0, 0, 0}, {0, 3, -2, -1, 0, 0, 0, 0}, {}, {}, {}},
		{"the boot loader may receive", {-1, 0, 2, 0, 0, 0, 0, 0}, 0,
		 {0, 0, 1, 0, 0, 0, 0, 0}, {1, 0, -1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0},
		 {0, 1, 1, 0, 0, 0, 0, 0}, {1, 0, -1, 0, 0, 0, 0, 0}},
		// A short fixed partition receives, but keeps its place and size; the
		// movable ones behind the donor close up.
		{"short fixed partition", {0, 0, 0, 2, -1, 0, 0, 0}, 0,
		 {0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, -1, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0},
		 {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, -1, 0, 0, 0, 0}},
	};
	for (const Resize &c : cases) {
		ClearSyslog();
		UPDTSelectLayout(0);
		// No record build runs here, so the erase block size is set by hand; the expected starts
		// and sizes are these blocks converted to bytes.
		gEraseBlockSize = E;
		std::vector<FISDIRENTRY> dir = StandardDirectory();
		for (int i = 0; i < 8; ++i) {
			gPatchInfo[i].ulStart = dir[static_cast<size_t>(i)].flash_base;
			gPatchInfo[i].ulSize = dir[static_cast<size_t>(i)].size;
			gPatchInfo[i].iBalance = c.balance_before[static_cast<size_t>(i)];
		}
		// -1 means some deficit could not be covered, and is always accompanied by the logged
		// negative balance.
		EXPECT_EQ(ErrUPDTAdjustPartitionSize(gPatchInfo, 8), c.result) << c.name;
		EXPECT_EQ(SyslogContains("ErrUPDTAdjustPartitionSize(") && SyslogContains("): negative balance"),
		          c.result < 0)
		    << c.name;
		for (size_t i = 0; i < 8; ++i) {
			const PATCHINFO &r = gPatchInfo[i];
			std::string at = std::string(c.name) + ", record " + r.pszPart;
			EXPECT_EQ(r.iBalance, c.balance[i]) << at;
			// Failing cases that did move blocks still have their deltas checked.
			if (c.result < 0 && c.delta == std::array<int32_t, 8>{})
				continue;  // nothing moved before the failure
			EXPECT_EQ(r.iDelta, c.delta[i]) << at;
			if (c.result < 0)
				continue;  // the second pass did not run
			EXPECT_EQ(r.fNeedUpdate, c.need_update[i]) << at;
			// A negative block count cast to uint32_t wraps, and the unsigned sum still lands that
			// many blocks below the base.
			EXPECT_EQ(r.ulStart, dir[i].flash_base + static_cast<uint32_t>(c.start_blocks[i]) * E) << at;
			EXPECT_EQ(r.ulSize, dir[i].size + static_cast<uint32_t>(c.size_blocks[i]) * E) << at;
		}
	}
}

TEST(Lookups, ByNameIgnoringCase) {
	UPDTSelectLayout(0);
	std::vector<FISDIRENTRY> dir = StandardDirectory();
	// Its full 16 characters must match: the 15-character prefix finds nothing.
	dir.push_back(Entry("ABCDEFGHIJKLMNOP", 0, 0x10000, 0));  // 16 characters, no NUL
	// A second entry matching "zImage" without regard to case; the lookup still returns index 1,
	// the first match.
	dir.push_back(Entry("zimage", 0, 0x10000, 0));            // a later duplicate
	struct Case {
		const char *name;
		int index;
		const char *device;
	} cases[] = {
		{"zImage", 1, "/dev/mtd1"},       {"ZIMAGE", 1, "/dev/mtd1"},
		{"redboot config", 6, "/dev/mtd6"}, {"FIS Directory", 7, "/dev/mtd7"},
		{"abcdefghijklmnop", 8, nullptr}, {"ABCDEFGHIJKLMNO", -1, nullptr},
		{"RedBoot.msys", -1, nullptr},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		EXPECT_EQ(GetIdxByName(c.name, dir.data(), static_cast<int>(dir.size())), c.index) << c.name;
		// The device comes from the selected layout's names, not from the directory, so the extra
		// entry at index 8 has an index but no device.
		const char *device = SzUPDTGetDeviceByName(c.name);
		EXPECT_STREQ(device, c.device) << c.name;
		if (c.device == nullptr) {
			EXPECT_TRUE(SyslogContains(std::string("): unknown partition name [") + c.name + "]"))
			    << c.name;
		}
	}
	EXPECT_EQ(GetIdxByName(nullptr, dir.data(), 3), -1);
	EXPECT_EQ(GetIdxByName("zImage", nullptr, 3), -1);
	EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);
	EXPECT_TRUE(SyslogContains("): parameter error"));
	// The small-flash layout maps its own devices.
	UPDTSelectLayout(1);
	EXPECT_STREQ(SzUPDTGetDeviceByName("vendor"), "/dev/mtd3");
	EXPECT_STREQ(SzUPDTGetDeviceByName("fis directory"), "/dev/mtd5");
	EXPECT_EQ(SzUPDTGetDeviceByName("koracfg"), nullptr);
}

TEST(Lookups, FixedPartitions) {
	struct Case {
		const char *name;
		int fixed;
	} cases[] = {
		{"koracfg", 1}, {"VENDOR", 1}, {"RedBoot Config", 1}, {"fis directory", 1},
		{"RedBoot", 0}, {"zImage", 0}, {"rd.gz", 0},          {"AllLib.tgz", 0},
		{"", 0},        {nullptr, 0},
	};
	// Matching ignores case, and an empty or null name counts as not fixed.
	for (const auto &c : cases)
		EXPECT_EQ(UPDTIsFixedPartition(c.name), c.fixed) << (c.name ? c.name : "NULL");
}

// The check after the repartitioning, on hand-made records of the standard layout.
TEST(LayoutCheck, RefusesWhatCannotBeWritten) {
	// The target of the case that points the kernel's image at a directory.
	std::filesystem::create_directories("/volume1/pkg/a-directory");
	// Sizes equal the data lengths given to records 1 and 2 below; rd.bin is the file the rd.gz
	// record reads, since the unchanged case passes with only these two images present.
	WriteFile("/volume1/pkg/zImage", std::string(0x20000, 'z'));
	WriteFile("/volume1/pkg/rd.bin", std::string(0x10000, 'r'));
	struct Case {
		const char *name;
		void (*change)(PATCHINFO *);
		int code;  // 0: accepted
		const char *logged;
	} cases[] = {
		{"as built", [](PATCHINFO *) {}, 0, ""},
		{"grown into its neighbour", [](PATCHINFO *r) { r[1].ulSize += E; }, KLIB_ERR_MALFORMED,
		 "partition [zImage] cannot be written at 0xFFC40000 size 0x00110000: overlaps partition [rd.gz]"},
		{"moved past the flash", [](PATCHINFO *r) { r[2].ulStart = 0xFFFF0000; r[2].ulSize = 0x20000; },
		 KLIB_ERR_MALFORMED, "partition [rd.gz] cannot be written at 0xFFFF0000 size 0x00020000: outside the flash"},
		{"moved below the flash", [](PATCHINFO *r) { r[1].ulStart = 0xFFB00000; },
		 KLIB_ERR_MALFORMED, "outside the flash"},
		{"not on an erase block", [](PATCHINFO *r) { r[1].ulStart += 0x100; }, KLIB_ERR_MALFORMED,
		 "not whole erase blocks"},
		{"into a fixed partition", [](PATCHINFO *r) { r[2].ulStart = 0xFFF30000; r[2].ulSize = 0x20000; },
		 KLIB_ERR_MALFORMED, "overlaps partition [AllLib.tgz]"},
		{"marked without an image", [](PATCHINFO *r) { r[3].fNeedUpdate = 1; }, KLIB_ERR_NO_SUCH_FILE,
		 "partition [AllLib.tgz] is to be written but its image [/volume1/pkg/AllLib.tgz] cannot be "
		 "read, errno = 2"},
		{"image changed size", [](PATCHINFO *r) { r[1].ulDataLen = 0x20001; }, KLIB_ERR_MALFORMED,
		 "131072 bytes, 131073 expected"},
		{"image larger than its partition", [](PATCHINFO *r) { r[2].ulSize = 0x10000; r[2].ulDataLen = 0x10000; r[1].ulDataLen = 0x20000; r[1].ulSize = 0x10000; },
		 KLIB_ERR_MALFORMED, "partition [zImage] cannot be written from [/volume1/pkg/zImage]: 131072 bytes, 131072 expected, room for 65536"},
		{"image is a directory", [](PATCHINFO *r) { r[1].pszFile = "a-directory"; }, KLIB_ERR_MALFORMED,
		 "partition [zImage] cannot be written from [/volume1/pkg/a-directory]"},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		UPDTSelectLayout(0);
		std::vector<FISDIRENTRY> dir = StandardDirectory();
		for (size_t i = 0; i < 8; ++i) {
			// Records copy the directory's layout unchanged, so only the case's change can make
			// the check fail.
			gPatchInfo[i].ulStart = dir[i].flash_base;
			gPatchInfo[i].ulSize = dir[i].size;
		}
		gPatchInfo[1].fNeedUpdate = gPatchInfo[2].fNeedUpdate = 1;
		gPatchInfo[1].ulDataLen = 0x20000;
		gPatchInfo[2].ulDataLen = 0x10000;
		// For example, zImage grown by E ends at 0xFFD50000, past rd.gz's start at 0xFFD40000, and
		// the overlap is reported.
		c.change(gPatchInfo);
		// Image paths in the messages are the package directory joined with each record's file
		// name, as in /volume1/pkg/zImage.
		kora::Status st = kora::updater::check_records_writable(gPatchInfo, 8, dir.data(), 8, E,
		                                                        "/volume1/pkg");
		EXPECT_EQ(st.code(), c.code) << c.name;
		if (c.code != 0) {
			EXPECT_TRUE(SyslogContains(c.logged)) << c.name;
		}
	}
}

}  // namespace
