// Whole update runs on the second flash type (the simulated kernel's second mode:
// 967 units of 16384 bytes, the division read and changed through /dev/mtd0, system
// call 401 answering the type): which partitions are written and from where, the new
// division, the unit limit, and the rollback to the old division.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "updater/flash_fixture.hpp"

using namespace kora::test;

namespace {

constexpr uint32_t kUnit = 16384;
constexpr const char *kPackage = "/volume1/upd@te";
const char *const kDevices[] = {"mtd0", "mtd1", "mtd2", "mtd3", "mtd4", "mtd5", "mtd6", "mtd7"};

// RedBoot 2, zImage 4, rd.gz 4, AllLib.tgz 8, vendor 1, koracfg 2, RedBoot Config 1,
// FIS Directory 1 units; each partition holds its own bytes over about half of it.
FlashTable SmallSecondFlash() { return WithContents(SecondTypeFlash({2, 4, 4, 8, 1, 2, 1, 1})); }

// A progress line followed by `blanks` blanks, as the file reads after a run.
std::string ProgressLine(const std::string &text, size_t blanks = 6) {
	return text + std::string(blanks, ' ');
}

std::vector<uint32_t> Sizes() {
	std::vector<uint32_t> table = ReadPartitionTable(), sizes;
	for (size_t i = 0; i < table.size(); i += 2)
		sizes.push_back(table[i] / kUnit);
	return sizes;
}

// The devices written to (by dd, an image; by the updater, a saved copy), in
// device order.
std::vector<std::string> WrittenDevices() {
	std::vector<std::string> written;
	for (const char *device : kDevices) {
		for (const std::string &line : DeviceLogLines(std::string(" ") + device + " write "))
			if (line.find(" = ") != std::string::npos) {
				written.push_back(device);
				break;
			}
	}
	return written;
}

RunResult RunSecond(const FlashTable &flash, const std::map<std::string, std::string> &images) {
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(flash);
	StagePackage(kPackage, images);
	return RunPackage(kPackage);
}

std::string Partition(const FlashTable &flash, int i) {
	std::string bytes = flash.parts[static_cast<size_t>(i)].contents;
	return bytes + std::string(flash.parts[static_cast<size_t>(i)].size - bytes.size(), '\xFF');
}

TEST(MSysUpdate, ImagesThatFitAreTheOnlyPartitionsWritten) {
	FlashTable flash = SmallSecondFlash();
	std::string kernel = ImageBytes(3 * kUnit + 5, 31), ramdisk = ImageBytes(kUnit, 32);
	RunResult r = RunSecond(flash, {{"zImage", kernel}, {"rd.bin", ramdisk}});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadProgress(), ProgressLine("R:0:", 8));
	EXPECT_EQ(WrittenDevices(), (std::vector<std::string>{"mtd1", "mtd2"}));
	EXPECT_TRUE(DeviceLogLines(" format ").empty());
	EXPECT_EQ(Sizes(), (std::vector<uint32_t>{2, 4, 4, 8, 1, 2, 1, 1}));
	EXPECT_EQ(ReadPartition(1).substr(0, kernel.size()), kernel);
	EXPECT_EQ(ReadPartition(2).substr(0, ramdisk.size()), ramdisk);
	for (int i : {0, 3, 4, 5, 6, 7}) {
		EXPECT_EQ(ReadPartition(i), Partition(flash, i)) << i;
		EXPECT_TRUE(SyslogHas(std::string("UPDTMSysDoPatch: skip updating [") + flash.parts[i].name + "]"));
	}
	EXPECT_EQ(ReadPartitionTable()[3], kernel.size());  // the kernel's data length
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
	EXPECT_EQ(ReadFile("/volume1/KoraUpgrade.tar.gz"), "new system files");
	EXPECT_TRUE(SyslogHas("Congratulation!! The update has been completed!!"));
}

// The kernel one unit too large: the libraries (the most spare units, no image)
// give one, the flash is formatted and divided anew, all 8 partitions are written,
// those without an image from their saved copies, the libraries' cut to its new size.
TEST(MSysUpdate, ImageAUnitTooLargeDividesTheFlashAnew) {
	FlashTable flash = SmallSecondFlash();
	std::string kernel = ImageBytes(4 * kUnit + 1, 41), ramdisk = ImageBytes(2 * kUnit, 42);
	RunResult r = RunSecond(flash, {{"zImage", kernel}, {"rd.bin", ramdisk}});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(DeviceLogLines(" mtd0 format ").size(), 1u);
	EXPECT_EQ(DeviceLogLines(" mtd0 partition ").size(), 1u);
	EXPECT_EQ(Sizes(), (std::vector<uint32_t>{2, 5, 4, 7, 1, 2, 1, 1}));
	// Every partition with data; the last one holds none (data length 0).
	EXPECT_EQ(WrittenDevices(), std::vector<std::string>(std::begin(kDevices), std::end(kDevices) - 1));
	EXPECT_EQ(ReadPartition(1).substr(0, kernel.size()), kernel);
	EXPECT_EQ(ReadPartition(2).substr(0, ramdisk.size()), ramdisk);
	EXPECT_EQ(ReadPartition(3), Partition(flash, 3).substr(0, 7 * kUnit));
	for (int i : {0, 4, 5, 6, 7})
		EXPECT_EQ(ReadPartition(i), Partition(flash, i)) << i;
	// Partitions without an image get their old data back, as long as it was: the
	// kernel's data lengths stay the old ones.
	EXPECT_TRUE(SyslogContains("): write [/dev/mtd3] from [/volume1/upd@te/b@ckup/mtd_AllLib.tgz], 65636 bytes"));
	EXPECT_TRUE(SyslogContains("): write [/dev/mtd6] from [/volume1/upd@te/b@ckup/mtd_RedBoot Config], 8292 bytes"));
	std::vector<uint32_t> table = ReadPartitionTable();
	for (int i : {0, 3, 4, 5, 6, 7})
		EXPECT_EQ(table[2 * i + 1], flash.parts[i].contents.size()) << i;
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
}

// The data of all partitions may fill the 967 units, not one more.
TEST(MSysUpdate, NineHundredSixtySevenUnitsPass) {
	struct Case {
		uint32_t kernel_bytes;
		int status;
	} cases[] = {{100 * kUnit, 0}, {100 * kUnit + 1, 19}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.kernel_bytes);
		FlashTable flash = SecondTypeFlash({2, 100, 100, 700, 20, 40, 4, 1});
		for (FlashPart &part : flash.parts)
			part.data_length = part.size;
		ClearSyslog();
		RunResult r = RunSecond(flash, {{"zImage", std::string(c.kernel_bytes, 'k')}});
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(ReadProgress(), c.status == 0 ? ProgressLine("R:0:", 8) : ProgressLine("P:-19:"));
		EXPECT_EQ(WrittenDevices(), c.status == 0 ? std::vector<std::string>{"mtd1"} : std::vector<std::string>{});
		EXPECT_EQ(SyslogContains("the binary size exceeds flash size limit(total = 968 blocks)"), c.status != 0);
		EXPECT_EQ(FileExists(std::string(kPackage) + "/hda1.tgz"), c.status != 0);
	}
}

// A failure after the writing began, with the flash divided anew: the old division
// and every partition come back; the new system's archive stays in the package, so
// that no restart pairs the old flash with it.
TEST(MSysUpdate, FailureAfterANewDivisionRestoresTheOldOne) {
	struct Case {
		const char *label;
		std::vector<std::string> faults;
		bool config_fails;
		int status;
		std::string progress;
	} cases[] = {
		{"dd on the third partition fails three times",
		 {"write mtd2 1 errno 5", "write mtd2 2 errno 5", "write mtd2 3 errno 5"}, false, 20,
		 ProgressLine("P:-20:")},
		{"configuration migration fails", {}, true, 17, ProgressLine("C:-17:")},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		FlashTable flash = SmallSecondFlash();
		flash.faults = c.faults;
		unlink("/volume1/KoraUpgrade.tar.gz");
		if (c.config_fails)
			WriteFile("/usr/kora/etc/manutil.conf/keep", "a directory: unlink fails");
		StageInstalledSystem(Edition::kStandard);
		BuildDevices(flash);
		std::string before = ReadChip();
		std::vector<uint32_t> table_before = ReadPartitionTable();
		StagePackage(kPackage, {{"zImage", ImageBytes(4 * kUnit + 1, 41)}, {"rd.bin", ImageBytes(2 * kUnit, 42)}});
		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(ReadProgress(), c.progress);
		EXPECT_EQ(DeviceLogLines(" mtd0 format ").size(), 2u);  // the new division and the old one
		EXPECT_EQ(Sizes(), (std::vector<uint32_t>{2, 4, 4, 8, 1, 2, 1, 1}));
		EXPECT_TRUE(ReadChip() == before);
		EXPECT_EQ(ReadPartitionTable(), table_before);  // the old data lengths, too
		for (int i = 0; i < 8; ++i)
			EXPECT_EQ(ReadPartition(i), Partition(flash, i)) << i;
		EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
		EXPECT_FALSE(FileExists("/volume1/KoraUpgrade.tar.gz"));
		EXPECT_EQ(ReadFile(std::string(kPackage) + "/hda1.tgz"), "new system files");
		EXPECT_FALSE(FileExists("/tmp/update.message"));
		std::filesystem::remove_all("/usr/kora/etc/manutil.conf");
	}
}

// A group update saves nothing: with a new division every image must be there, and
// one missing fails before the flash is touched.
TEST(MSysUpdate, GroupUpdateWithoutEveryImageFailsBeforeTheFlashIsTouched) {
	FlashTable flash = SmallSecondFlash();
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(flash);
	std::string before = ReadChip();
	StagePackage(kPackage, {{"zImage", ImageBytes(4 * kUnit + 1, 41)}});
	RunOptions opt;
	opt.argv0 = std::string(kPackage) + "/updater";
	RunResult r = RunUpdater({"-g"}, opt);
	EXPECT_EQ(r.status, 20);
	EXPECT_TRUE(SyslogContains("): failed to update. [RedBoot.msys] does not exist"));
	EXPECT_TRUE(DeviceLogLines(" format ").empty());
	EXPECT_TRUE(WrittenDevices().empty());
	EXPECT_TRUE(ReadChip() == before);
}

// A partition table that cannot be read, a table with a partition of size 0 (what a
// format cut off before its division leaves), or a model of the small-flash layout
// (its 6 partitions are no division of this flash type), stops the run before
// anything is saved or written.
TEST(MSysUpdate, TableThatCannotBeUsedStopsWith18) {
	struct Case {
		const char *label;
		Edition edition;
		std::vector<std::string> faults;
		bool empty_partition;  // the libraries' partition has size 0
	} cases[] = {
		{"table refused", Edition::kStandard, {"readtable mtd0 1 errno 5"}, false},
		{"a partition of size 0", Edition::kStandard, {}, true},
		{"small-flash layout", Edition::kSmallFlash, {}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		FlashTable flash = SmallSecondFlash();
		if (c.empty_partition) {
			flash.parts[3].size = 0;
			flash.parts[3].contents.clear();
			flash.parts[3].data_length = 0;
		}
		flash.faults = c.faults;
		StageInstalledSystem(c.edition);
		BuildDevices(flash);
		std::string before = ReadChip();
		StagePackage(kPackage, {{"zImage", ImageBytes(4 * kUnit + 1, 41)}});
		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 18) << r.err;
		EXPECT_EQ(ReadProgress(), ProgressLine("P:-18:"));
		EXPECT_TRUE(ReadChip() == before);
		EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
		EXPECT_TRUE(FileExists(std::string(kPackage) + "/hda1.tgz"));
	}
}

// Every partition written is read back: a bit flipped on its way to the flash is
// caught and the partition written again; three bad attempts fail the writing.
TEST(MSysUpdate, WritesAreReadBackWithThreeAttempts) {
	struct Case {
		const char *label;
		std::vector<std::string> faults;
		int status;
	} cases[] = {
		{"one flipped bit", {"write mtd1 3 flip 7"}, 0},
		{"a flipped bit every attempt", {"write mtd1 1 flip 7", "write mtd1 5 flip 7", "write mtd1 9 flip 7"}, 20},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		ClearSyslog();
		FlashTable flash = SmallSecondFlash();
		flash.faults = c.faults;
		std::string kernel = ImageBytes(3 * kUnit + 5, 31);  // 4 writes of dd an attempt
		RunResult r = RunSecond(flash, {{"zImage", kernel}});
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_TRUE(SyslogContains("UPDTMSysDoPatch(")) ;
		EXPECT_TRUE(SyslogContains("): write [/dev/mtd1] from [/volume1/upd@te/zImage], [1/3]"));
		if (c.status == 0) {
			EXPECT_EQ(ReadPartition(1).substr(0, kernel.size()), kernel);
			EXPECT_EQ(ReadPartitionTable()[3], kernel.size());
		} else {
			EXPECT_TRUE(SyslogContains("): Try to Update [/dev/mtd1] 3 counts failed ..."));
			// Rolled back: the old data, with its old data length.
			const std::string &old = flash.parts[1].contents;
			EXPECT_EQ(ReadPartition(1).substr(0, old.size()), old);
			EXPECT_EQ(ReadPartitionTable()[3], old.size());
		}
	}
}

}  // namespace
