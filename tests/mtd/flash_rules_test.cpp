// The simulated RedBoot flash through plain system calls: NOR writes, erase
// blocks, lock bits, the partition's end, faults and the operation log.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <mtd/mtd-user.h>

#include <cerrno>
#include <string>

#include "mtd_support.hpp"
#include "support/appliance.hpp"
#include "support/flash.hpp"

using namespace kora::test;

namespace {

int Erase(const char *device, uint32_t start, uint32_t length) {
	erase_info_user e{start, length};
	return Control(device, MEMERASE, &e);
}

TEST(FlashRules, WritesOnlyClearBitsUntilErased) {
	BuildDevices(PlainFlash(1, 1));
	EXPECT_EQ(WriteAt("/dev/mtd0", 0x10, "\xF0\xFF"), 2);
	EXPECT_EQ(WriteAt("/dev/mtd0", 0x10, "\x3C\x0F"), 2);
	EXPECT_EQ(ReadPartition(0).substr(0x0F, 4), "\xFF\x30\x0F\xFF");
	EXPECT_EQ(Erase("/dev/mtd0", 0, 0x10000), 0);
	EXPECT_EQ(ReadPartition(0), std::string(0x10000, '\xFF'));
}

TEST(FlashRules, EraseTakesWholeBlocksInsideThePartition) {
	BuildDevices(PlainFlash(2, 2));
	struct Case {
		uint32_t start, length;
		int result;
	} cases[] = {
		{0, 0x10000, 0},        {0x10000, 0x10000, 0},  {0, 0x20000, 0},
		{0x8000, 0x10000, -EINVAL}, {0, 0x8000, -EINVAL},
		{0, 0, 0}, {0x8000, 0, 0},     // nothing to erase is done at once
		{0x20000, 0, -EINVAL},         // ... but only inside the partition
		{0x10000, 0x20000, -EINVAL},   // past the partition's end
		{0x10000, 0xFFFFFFFFu, -EINVAL},  // a length that would wrap past 2^32
	};
	for (const auto &c : cases)
		EXPECT_EQ(Erase("/dev/mtd0", c.start, c.length), c.result) << c.start << "+" << c.length;
}

// A write or erase that runs into a locked block does what lies before that block
// and then fails with EROFS, as the NOR drivers do; the locked block is untouched.
TEST(FlashRules, LockedBlocksStopEraseAndWriteWhereTheyStart) {
	BuildDevices(PlainFlash(1, 3));
	erase_info_user second_block{0x10000, 0x10000};
	ASSERT_EQ(Control("/dev/mtd0", MEMLOCK, &second_block), 0);
	EXPECT_EQ(WriteAt("/dev/mtd0", 0x10000, "x"), -EROFS);
	EXPECT_EQ(WriteAt("/dev/mtd0", 0xFFFE, "xyz"), -EROFS);
	std::string flash = ReadPartition(0);
	EXPECT_EQ(flash.substr(0xFFFD, 4), "\xFFxy\xFF");  // programmed up to the locked block
	EXPECT_EQ(flash.substr(0x10000), std::string(0x20000, '\xFF'));
	EXPECT_EQ(WriteAt("/dev/mtd0", 0x20000, "z"), 1);  // the third block is free
	EXPECT_EQ(Erase("/dev/mtd0", 0, 0x30000), -EROFS);
	flash = ReadPartition(0);
	EXPECT_EQ(flash.substr(0, 0x20000), std::string(0x20000, '\xFF'));  // first erased
	EXPECT_EQ(flash.substr(0x20000, 1), "z");  // the erase stopped at the locked block
	ASSERT_EQ(Control("/dev/mtd0", MEMUNLOCK, &second_block), 0);
	EXPECT_EQ(WriteAt("/dev/mtd0", 0x10000, "x"), 1);
}

// MEMISLOCKED answers 1 when a block of the range is locked, else 0; a lock,
// unlock or status of length 0 is done at once.
TEST(FlashRules, LockStatusAndEmptyRanges) {
	BuildDevices(PlainFlash(1, 2));
	erase_info_user second_block{0x10000, 0x10000};
	erase_info_user whole{0, 0x20000};
	erase_info_user first_block{0, 0x10000};
	erase_info_user empty{0x8000, 0};
	EXPECT_EQ(Control("/dev/mtd0", MEMLOCK, &empty), 0);
	EXPECT_EQ(Control("/dev/mtd0", MEMUNLOCK, &empty), 0);
	EXPECT_EQ(Control("/dev/mtd0", MEMISLOCKED, &whole), 0);
	ASSERT_EQ(Control("/dev/mtd0", MEMLOCK, &second_block), 0);
	EXPECT_EQ(Control("/dev/mtd0", MEMISLOCKED, &whole), 1);
	EXPECT_EQ(Control("/dev/mtd0", MEMISLOCKED, &first_block), 0);
	EXPECT_EQ(Control("/dev/mtd0", MEMISLOCKED, &empty), 0);
	erase_info_user past{0x20000, 0x10000};
	EXPECT_EQ(Control("/dev/mtd0", MEMISLOCKED, &past), -EINVAL);
	int fd = OpenDevice("/dev/mtd0", O_RDONLY);  // a query: read-only is enough
	ASSERT_GE(fd, 0);
	EXPECT_EQ(ioctl(fd, MEMISLOCKED, &second_block), 1);
	int regions = -1;
	EXPECT_EQ(ioctl(fd, MEMGETREGIONCOUNT, &regions), 0);
	EXPECT_EQ(regions, 0);  // one erase block size over the whole device
	close(fd);
}

// What the MTD character device answers where a plain file would differ.
TEST(FlashRules, SyncAndTruncateAreRefused) {
	BuildDevices(PlainFlash(1, 1));
	int fd = OpenDevice("/dev/mtd0", O_RDWR);
	ASSERT_GE(fd, 0);
	struct Case {
		const char *name;
		int result;
	} cases[] = {
		{"fsync", fsync(fd)},
		{"fdatasync", fdatasync(fd)},
		{"ftruncate", ftruncate(fd, 0)},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.result, -1) << c.name;
	errno = 0;
	EXPECT_EQ(ftruncate(fd, 0x1000), -1);
	EXPECT_EQ(errno, EINVAL);
	errno = 0;
	EXPECT_EQ(fsync(fd), -1);
	EXPECT_EQ(errno, EINVAL);
	close(fd);
	EXPECT_EQ(DeviceSize("/dev/mtd0"), 0x10000);
	// An O_TRUNC open (dd without conv=notrunc) leaves the device as it is.
	ASSERT_EQ(WriteAt("/dev/mtd0", 0, "kept"), 4);
	fd = open("/dev/mtd0", O_WRONLY | O_TRUNC | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	close(fd);
	EXPECT_EQ(ReadPartition(0).substr(0, 4), "kept");
}

// The controls that change the flash are refused (EPERM, nothing changed) on a
// descriptor opened read-only; the queries are answered.
TEST(FlashRules, ChangingControlsNeedADescriptorOpenedForWriting) {
	BuildDevices(PlainFlash(1, 1));
	ASSERT_EQ(WriteAt("/dev/mtd0", 0, "data"), 4);
	int fd = OpenDevice("/dev/mtd0", O_RDONLY);
	ASSERT_GE(fd, 0);
	erase_info_user whole{0, 0x10000};
	struct Case {
		const char *name;
		unsigned long request;
	} cases[] = {{"erase", MEMERASE}, {"lock", MEMLOCK}, {"unlock", MEMUNLOCK}};
	for (const Case &c : cases) {
		errno = 0;
		EXPECT_EQ(ioctl(fd, c.request, &whole), -1) << c.name;
		EXPECT_EQ(errno, EPERM) << c.name;
	}
	mtd_info_user info{};
	EXPECT_EQ(ioctl(fd, MEMGETINFO, &info), 0);
	close(fd);
	EXPECT_EQ(ReadPartition(0).substr(0, 5), "data\xFF");
	EXPECT_EQ(WriteAt("/dev/mtd0", 4, "x"), 1);  // no block was locked
}

TEST(FlashRules, WritePastTheEndWritesWhatFitsAndReadEndsThere) {
	BuildDevices(PlainFlash(2, 1));
	int fd = OpenDevice("/dev/mtd0", O_RDWR);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(pwrite(fd, "abcd", 4, 0xFFFE), 2);
	EXPECT_EQ(pwrite(fd, "abcd", 4, 0x10000), -1);
	EXPECT_EQ(errno, ENOSPC);
	char buf[8];
	EXPECT_EQ(pread(fd, buf, sizeof(buf), 0xFFFE), 2);
	EXPECT_EQ(std::string(buf, 2), "ab");
	EXPECT_EQ(pread(fd, buf, sizeof(buf), 0x10000), 0);
	close(fd);
	EXPECT_EQ(ReadPartition(1), std::string(0x10000, '\xFF'));  // the next one untouched
}

TEST(FlashRules, DeviceInfoGivesSizeAndEraseBlock) {
	FlashTable flash = PlainFlash(2, 6);
	flash.erase_size = 0x20000;
	BuildDevices(flash);
	mtd_info_user info{};
	ASSERT_EQ(Control("/dev/mtd1", MEMGETINFO, &info), 0);
	EXPECT_EQ(info.type, MTD_NORFLASH);
	EXPECT_EQ(info.size, 0x60000u);
	EXPECT_EQ(info.erasesize, 0x20000u);
}

TEST(FlashRules, FaultsHitTheCallTheyName) {
	BuildDevices(PlainFlash(2, 1));
	InjectFault("write mtd0 2 errno 5");
	InjectFault("open mtd1 * errno 13");
	EXPECT_EQ(WriteAt("/dev/mtd0", 0, "a"), 1);
	EXPECT_EQ(WriteAt("/dev/mtd0", 1, "b"), -EIO);
	EXPECT_EQ(WriteAt("/dev/mtd0", 2, "c"), 1);
	EXPECT_EQ(ReadPartition(0).substr(0, 3), "a\xFF" "c");
	EXPECT_EQ(OpenDevice("/dev/mtd1", O_RDONLY), -EACCES);
	EXPECT_EQ(OpenDevice("/dev/mtd1", O_RDONLY), -EACCES);
	EXPECT_THROW(InjectFault("write mtd0 0 errno 5"), std::runtime_error);
	EXPECT_THROW(InjectFault("read mtd0 1 flip"), std::runtime_error);
}

TEST(FlashRules, FlippedBitIsStoredButTheWriteSucceeds) {
	FlashTable flash = PlainFlash(1, 1);
	flash.faults = {"write mtd0 1 flip 3"};
	BuildDevices(flash);
	EXPECT_EQ(WriteAt("/dev/mtd0", 0, std::string(8, '\0')), 8);
	EXPECT_EQ(ReadPartition(0).substr(0, 8), std::string("\0\0\0\x01\0\0\0\0", 8));
	EXPECT_NE(DeviceLog().find("mtd0 write 0x0+8 = 8 (bit flipped)"), std::string::npos);
}

TEST(FlashRules, LogNamesTheCallerAndTheResult) {
	BuildDevices(PlainFlash(1, 1, 0xFFE00000));
	RunResult r = kora::test::Run("/bin/dd", {"if=/dev/mtd0", "of=/dev/null", "bs=65536", "count=1"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(WriteAt("/dev/mtd0", 0x10000, "x"), -ENOSPC);
	std::vector<std::string> dd = DeviceLogLines(" dd mtd0 ");
	ASSERT_EQ(dd.size(), 2u) << DeviceLog();
	EXPECT_NE(dd[0].find(" dd mtd0 open ro = 0"), std::string::npos) << dd[0];
	EXPECT_NE(dd[1].find(" dd mtd0 read 0x0+65536 = 65536"), std::string::npos) << dd[1];
	EXPECT_NE(std::stoi(dd[0]), getpid());
	std::string own = std::to_string(getpid()) + " mtd_test mtd0 write 0x10000+1 = ENOSPC";
	EXPECT_NE(DeviceLog().find(own), std::string::npos) << DeviceLog();
}

}  // namespace
