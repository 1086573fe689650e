// The appliance kernel's own flash controls through the flash device functions:
// moving a partition, rewriting a FIS entry, and the flash type query.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kora/mtd.h"
#include "mtd_support.hpp"
#include "support/appliance.hpp"
#include "support/flash.hpp"

using namespace kora::test;

namespace {

FISUPDATEENTRY UpdateRecord(const std::string &name, uint32_t base, uint32_t size, uint32_t length) {
	FISUPDATEENTRY record;
	memset(&record, 0, sizeof(record));
	memcpy(record.name, name.data(), std::min(name.size(), sizeof(record.name)));
	record.flash_base = base;
	record.size = size;
	record.data_length = length;
	return record;
}

std::vector<FISDIRENTRY> DirectoryRead(const char *device) {
	int bytes = 0;
	int n = KORAMTDGetPartitionInfo(device, nullptr, 0, &bytes);
	std::vector<FISDIRENTRY> entries(static_cast<size_t>(n > 0 ? n : 0));
	if (n > 0)
		KORAMTDGetPartitionInfo(device, reinterpret_cast<char *>(entries.data()), bytes, &bytes);
	return entries;
}

TEST(MtdGeometry, AFreshOpenCoversTheNewRange) {
	// Whatever the chip's base, partition starts are chip addresses.
	for (uint32_t base : {0u, 0xFFE00000u}) {
		FlashTable flash = PlainFlash(3, 2, base);
		flash.parts[2].contents = "third";
		BuildDevices(flash);
		int before = OpenDevice("/dev/mtd1", O_RDONLY);
		ASSERT_GE(before, 0);
		EXPECT_EQ(KORAMTDModifyPartitionSize("/dev/mtd1", base + 0x40000, 0x10000), 0) << base;
		EXPECT_EQ(DeviceSize("/dev/mtd1"), 0x10000) << base;
		EXPECT_EQ(ReadPartition(1), "third" + std::string(0x10000 - 5, '\xFF')) << base;
		// A descriptor opened before keeps the range it was opened on.
		char byte;
		EXPECT_EQ(pread(before, &byte, 1, 0x1FFFF), 1) << base;
		close(before);
	}
}

TEST(MtdGeometry, RefusalsAreReported) {
	BuildDevices(PlainFlash(2, 2, 0xFFE00000));
	struct Case {
		const char *device;
		uint32_t start;
		uint32_t size;
		std::string message;
		bool prefixed;
	} cases[] = {
		{"/dev/mtd1", 0xFFE08000, 0x10000, "Failed to set the mtd info of /dev/mtd1 by ioctl, errno = 22", false},
		{"/dev/mtd1", 0xFFD00000, 0x10000, "Failed to set the mtd info of /dev/mtd1 by ioctl, errno = 22", false},
		{"/dev/mtd1", 0xFFE30000, 0x20000, "Failed to set the mtd info of /dev/mtd1 by ioctl, errno = 22", false},
		{"/dev/mtd5", 0xFFE00000, 0x10000, "fail to open mtd device /dev/mtd5, errno = 2", true},
		{nullptr, 0, 0, "parameter error", true},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		EXPECT_EQ(KORAMTDModifyPartitionSize(c.device, c.start, c.size), -1) << c.message;
		if (c.prefixed)
			EXPECT_TRUE(HasFunctionMessage("KORAMTDModifyPartitionSize", c.message)) << c.message;
		else
			EXPECT_TRUE(SyslogHas(c.message)) << c.message;
	}
	EXPECT_EQ(DeviceSize("/dev/mtd1"), 0x20000);
}

TEST(MtdFisEntry, RewriteIsSeenByTheDirectoryReader) {
	FlashTable flash = StandardFlash();
	flash.parts[7].locked = true;  // the kernel rewrites a write-protected directory too
	BuildDevices(flash);
	std::vector<FISDIRENTRY> before = DirectoryRead("/dev/mtd7");
	FISUPDATEENTRY record = UpdateRecord("rd.gz", 0xFFD00000, 0x140000, 0x12345);
	ASSERT_EQ(KORAMTDModifyFISEntry("/dev/mtd7", &record), 0);
	std::vector<FISDIRENTRY> after = DirectoryRead("/dev/mtd7");
	ASSERT_EQ(after.size(), 8u);
	EXPECT_EQ(after[2].flash_base, 0xFFD00000u);
	EXPECT_EQ(after[2].size, 0x140000u);
	EXPECT_EQ(after[2].data_length, 0x12345u);
	// Everything else of the entry (mem_base, the checksums) and the other entries stay.
	EXPECT_EQ(after[2].mem_base, before[2].mem_base);
	EXPECT_EQ(after[2].desc_cksum, before[2].desc_cksum);
	EXPECT_EQ(memcmp(&after[1], &before[1], sizeof(FISDIRENTRY)), 0);
	EXPECT_EQ(memcmp(&after[3], &before[3], sizeof(FISDIRENTRY)), 0);
}

TEST(MtdFisEntry, SixteenCharacterNameTravelsAsFifteenAndANul) {
	FlashTable flash = PlainFlash(2, 1, 0xFFE00000);
	flash.parts[0].name = "ABCDEFGHIJKLMNOP";
	flash.fis_device = 1;
	BuildDevices(flash);
	FISUPDATEENTRY record = UpdateRecord("ABCDEFGHIJKLMNOP", 0xFFE00000, 0x10000, 7);
	ASSERT_EQ(KORAMTDModifyFISEntry("/dev/mtd1", &record), 0);
	EXPECT_NE(DeviceLog().find("mtd1 fisentry \"ABCDEFGHIJKLMNO\" 0xffe00000 0x10000 0x7 = 0"),
	          std::string::npos)
	    << DeviceLog();
	std::vector<FISDIRENTRY> entries = ReadFisDirectory(1);
	EXPECT_EQ(EntryName(entries[0]), "ABCDEFGHIJKLMNOP");
	EXPECT_EQ(entries[0].data_length, 7u);
}

TEST(MtdFisEntry, RefusalsAreReported) {
	BuildDevices(StandardFlash());
	FISUPDATEENTRY unknown = UpdateRecord("nosuch", 0, 0x10000, 0);
	FISUPDATEENTRY known = UpdateRecord("zImage", 0xFFC40000, 0x100000, 1);
	struct Case {
		const char *device;
		const FISUPDATEENTRY *record;
		std::string message;
		bool prefixed;
	} cases[] = {
		{"/dev/mtd7", &unknown,
		 "KORAMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd7 by ioctl, errno = 2", false},
		{"/dev/mtd9", &known, "fail to open mtd device /dev/mtd9, errno = 2", true},
		// Only the directory's own device takes the rewrite.
		{"/dev/mtd1", &known,
		 "KORAMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd1 by ioctl, errno = 25", false},
		{"/dev/mtd7", nullptr, "parameter error", true},
		{nullptr, &known, "parameter error", true},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		EXPECT_EQ(KORAMTDModifyFISEntry(c.device, c.record), -1) << c.message;
		if (c.prefixed)
			EXPECT_TRUE(HasFunctionMessage("KORAMTDModifyFISEntry", c.message)) << c.message;
		else
			EXPECT_TRUE(SyslogHas(c.message)) << c.message;
	}
}

TEST(MtdFlashType, SystemCall401DecidesTheType) {
	struct Case {
		const char *kernel;  // the simulated system call's behaviour, "" for none
		int expected;
	} cases[] = {
		{"", 0},  // a kernel that answers without storing anything
		{"enosys\n", 0}, {"errno 1\n", 0}, {"word 0\n", 0},
		{"word 1\n", 1}, {"word 2\n", 0}, {"word 3\n", 1},
	};
	for (const auto &c : cases) {
		unlink("/sim/syscall-401");
		if (*c.kernel != '\0')
			WriteFile("/sim/syscall-401", c.kernel);
		EXPECT_EQ(KORAMTDIsMSysFlash(), c.expected) << c.kernel;
	}
}

TEST(MtdFlashType, TheServedFlashAnswersTheQuery) {
	BuildDevices(SecondTypeFlash({121, 121, 121, 121, 121, 121, 121, 120}));
	EXPECT_EQ(KORAMTDIsMSysFlash(), 1);
	BuildDevices(StandardFlash());
	EXPECT_EQ(KORAMTDIsMSysFlash(), 0);
}

}  // namespace
