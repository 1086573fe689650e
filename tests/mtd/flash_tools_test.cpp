// The real dd and cmp on the sandbox's flash devices: a partition saved to a file
// and restored, a write-protected partition, and a dd killed half way.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kora/mtd.h"
#include "mtd_support.hpp"
#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "support/device_server_start.hpp"

using namespace kora::test;

namespace {

// 1 MiB of a pattern that differs from block to block.
std::string Image(size_t size) {
	std::string image(size, '\0');
	for (size_t i = 0; i < size; ++i)
		image[i] = static_cast<char>((i * 7 + i / 16384) & 0xFF);
	return image;
}

TEST(FlashTools, DdSavesAndRestoresAPartitionAndCmpAgrees) {
	FlashTable flash = StandardFlash();
	flash.parts[2].contents = Image(0x100000);
	BuildDevices(flash);
	RunResult save = kora::test::Run("/bin/dd", {"if=/dev/mtd2", "of=/tmp/mtd_rd.gz", "bs=16384"});
	ASSERT_EQ(save.status, 0) << save.err;
	EXPECT_EQ(ReadFile("/tmp/mtd_rd.gz"), flash.parts[2].contents);
	ASSERT_EQ(KORAMTDErasePartition("/dev/mtd2"), 0);
	EXPECT_EQ(kora::test::Run("/usr/bin/cmp", {"/tmp/mtd_rd.gz", "/dev/mtd2"}).status, 1);
	RunResult restore = kora::test::Run("/bin/dd", {"if=/tmp/mtd_rd.gz", "of=/dev/mtd2", "bs=131072"});
	ASSERT_EQ(restore.status, 0) << restore.err;
	EXPECT_EQ(kora::test::Run("/usr/bin/cmp", {"/tmp/mtd_rd.gz", "/dev/mtd2"}).status, 0);
}

TEST(FlashTools, DdCannotWriteALockedPartitionUntilUnlockedAndErased) {
	FlashTable flash = StandardFlash();
	flash.parts[1].locked = true;
	flash.parts[1].contents = "old image";
	BuildDevices(flash);
	WriteFile("/tmp/zImage", Image(300000));
	RunResult refused = kora::test::Run("/bin/dd", {"if=/tmp/zImage", "of=/dev/mtd1", "bs=16384"});
	EXPECT_EQ(refused.status, 1);
	EXPECT_NE(refused.err.find("Read-only file system"), std::string::npos) << refused.err;
	ASSERT_EQ(KORAMTDUnlockPartition("/dev/mtd1"), 0);
	ASSERT_EQ(KORAMTDErasePartition("/dev/mtd1"), 0);
	RunResult written = kora::test::Run("/bin/dd", {"if=/tmp/zImage", "of=/dev/mtd1", "bs=16384"});
	ASSERT_EQ(written.status, 0) << written.err;
	EXPECT_EQ(kora::test::Run("/usr/bin/cmp", {"-n", "300000", "/tmp/zImage", "/dev/mtd1"}).status, 0);
}

TEST(FlashTools, DdKilledHalfWayLeavesAShortFile) {
	FlashTable flash = StandardFlash();
	flash.parts[1].contents = Image(0x100000);
	flash.faults = {"read mtd1 3 kill"};
	BuildDevices(flash);
	RunResult r = kora::test::Run("/bin/dd", {"if=/dev/mtd1", "of=/tmp/mtd_zImage", "bs=16384"});
	EXPECT_EQ(r.status, 128 + 9);
	EXPECT_EQ(ReadFile("/tmp/mtd_zImage"), flash.parts[1].contents.substr(0, 2 * 16384));
	EXPECT_EQ(DeviceLogLines("read 0x8000+16384 = EINTR (caller killed)").size(), 1u) << DeviceLog();
}

// A caller the server cannot see (outside its pid namespace, so the kernel reports
// pid 0) is never signalled: the kill fault fails its call instead. The server runs
// in a pid namespace of its own below this test's, as one whose callers come from
// outside its sandbox would.
TEST(FlashTools, KillFaultNeverSignalsOutsideTheServersProcesses) {
	int ready[2], told[2];  // the server runs; the holder's pid
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(told), 0);
	pid_t outer = fork();
	ASSERT_GE(outer, 0);
	if (outer == 0) {
		if (unshare(CLONE_NEWPID) != 0)
			_exit(1);
		pid_t holder = fork();  // pid 1 of the new namespace: holds the server
		if (holder == 0) {
			FlashTable flash = PlainFlash(1, 1);
			flash.faults = {"write mtd0 * kill"};
			BuildDevices(flash);
			(void)!write(ready[1], "1", 1);
			pause();
			_exit(0);
		}
		(void)!write(told[1], &holder, sizeof(holder));
		waitpid(holder, nullptr, 0);
		_exit(0);
	}
	pid_t holder = 0;
	char started = 0;
	ASSERT_EQ(read(told[0], &holder, sizeof(holder)), static_cast<ssize_t>(sizeof(holder)));
	ASSERT_EQ(read(ready[0], &started, 1), 1);
	EXPECT_EQ(WriteAt("/dev/mtd0", 0, "x"), -EPERM);  // and this process still runs
	EXPECT_EQ(DeviceLogLines("kill refused").size(), 1u) << DeviceLog();
	kill(holder, SIGKILL);
	waitpid(outer, nullptr, 0);
	kora::sandbox::stop_device_server();  // its pid file names a pid of that namespace
}

}  // namespace
