// The served flash through Debian's mtd-utils, an independent client of the
// simulated driver: mtd_debug, flashcp and flash_lock / flash_unlock.
#include <gtest/gtest.h>

#include <string>

#include "mtd_support.hpp"
#include "support/appliance.hpp"
#include "support/flash.hpp"

using namespace kora::test;

namespace {

// 128 KiB of a pattern that differs from block to block.
std::string Pattern(size_t size) {
	std::string data(size, '\0');
	for (size_t i = 0; i < size; ++i)
		data[i] = static_cast<char>((i * 13 + i / 4096) & 0xFF);
	return data;
}

RunResult Tool(const std::string &name, const std::vector<std::string> &args) {
	return kora::test::Run("/usr/sbin/" + name, args);
}

bool Has(const RunResult &r, const std::string &text) {
	return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

TEST(MtdUtils, DebugInfoDescribesTheDevice) {
	BuildDevices(PlainFlash(2, 2));
	RunResult r = Tool("mtd_debug", {"info", "/dev/mtd1"});
	ASSERT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_TRUE(Has(r, "mtd.type = MTD_NORFLASH")) << r.out;
	EXPECT_TRUE(Has(r, "mtd.size = 131072 (128K)")) << r.out;
	EXPECT_TRUE(Has(r, "mtd.erasesize = 65536 (64K)")) << r.out;
	EXPECT_TRUE(Has(r, "regions = 0")) << r.out;
}

TEST(MtdUtils, DebugWritesReadsAndErases) {
	BuildDevices(PlainFlash(1, 2));
	std::string data = Pattern(0x18000);
	WriteFile("/tmp/in.bin", data);
	RunResult w = Tool("mtd_debug", {"write", "/dev/mtd0", "0", "98304", "/tmp/in.bin"});
	ASSERT_EQ(w.status, 0) << w.out << w.err;
	RunResult r = Tool("mtd_debug", {"read", "/dev/mtd0", "0", "98304", "/tmp/out.bin"});
	ASSERT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_EQ(ReadFile("/tmp/out.bin"), data);
	RunResult e = Tool("mtd_debug", {"erase", "/dev/mtd0", "0", "65536"});
	ASSERT_EQ(e.status, 0) << e.out << e.err;
	std::string flash = ReadPartition(0);
	EXPECT_EQ(flash.substr(0, 0x10000), std::string(0x10000, '\xFF'));
	EXPECT_EQ(flash.substr(0x10000, 0x8000), data.substr(0x10000));
}

TEST(MtdUtils, FlashcpErasesWritesAndVerifies) {
	FlashTable flash = PlainFlash(1, 2);
	flash.parts[0].contents = std::string(0x20000, '\0');  // flashcp erases first
	BuildDevices(flash);
	std::string data = Pattern(0x14000);
	WriteFile("/tmp/image.bin", data);
	RunResult r = Tool("flashcp", {"-v", "/tmp/image.bin", "/dev/mtd0"});
	ASSERT_EQ(r.status, 0) << r.out << r.err;
	std::string written = ReadPartition(0);
	EXPECT_EQ(written.substr(0, data.size()), data);
	EXPECT_EQ(written.substr(data.size(), 0x1000), std::string(0x1000, '\xFF'));
}

TEST(MtdUtils, FlashLockUnlockAndStatus) {
	BuildDevices(PlainFlash(1, 2));
	RunResult status = Tool("flash_lock", {"-i", "/dev/mtd0"});
	ASSERT_EQ(status.status, 0) << status.out << status.err;
	EXPECT_TRUE(Has(status, "unlocked")) << status.out;
	ASSERT_EQ(Tool("flash_lock", {"/dev/mtd0"}).status, 0);
	status = Tool("flash_lock", {"-i", "/dev/mtd0"});
	EXPECT_TRUE(Has(status, "locked") && !Has(status, "unlocked")) << status.out;
	EXPECT_EQ(WriteAt("/dev/mtd0", 0, "x"), -EROFS);
	WriteFile("/tmp/image.bin", Pattern(0x1000));
	RunResult refused = Tool("flashcp", {"/tmp/image.bin", "/dev/mtd0"});
	EXPECT_NE(refused.status, 0);
	ASSERT_EQ(Tool("flash_unlock", {"/dev/mtd0"}).status, 0);
	status = Tool("flash_lock", {"-i", "/dev/mtd0"});
	EXPECT_TRUE(Has(status, "unlocked")) << status.out;
	EXPECT_EQ(WriteAt("/dev/mtd0", 0, "x"), 1);
}

}  // namespace
