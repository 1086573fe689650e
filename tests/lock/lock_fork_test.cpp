// Tests of lock files across fork and exec: a child that drops its inherited lock
// files leaves the parent's locks in force, and started programs inherit none.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>
#include <string>

#include "kora/error.h"
#include "kora/lock.h"
#include "lock/lock_probe.hpp"
#include "lock/lock_table.hpp"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

TEST(LockFork, ChildClosingAllLeavesParentLocksInForce) {
	ASSERT_EQ(ErrKLIBFileLock(0x806, 0), 0);
	ASSERT_EQ(ErrKLIBFileLock(0x35, 0), 0);
	ASSERT_EQ(ErrKLIBFileLock(0x35, 0), 0);
	int child = RunInChild([] {
		if (KLIBFileLockCloseAll() != 0 || !TableEmpty())
			return 1;
		// The child can now take and release locks of its own without touching
		// the parent's: its shared request meets the parent's exclusive lock.
		if (ErrKLIBFileLock(0x805, 0) != -1 || KLIBErrorGet() != 0x0400)
			return 2;
		return KLIBFileUnlock(LOCK_KORAINFO | LOCK_PW | LOCK_GR) == 0 ? 0 : 3;
	});
	EXPECT_EQ(child, 0);
	EXPECT_EQ(ProbeLock("/tmp/lock/lock_korainfo"), LockState::kExclusive);
	EXPECT_EQ(ProbeLock("/tmp/lock/lock_pw"), LockState::kShared);
	EXPECT_EQ(ProbeLock("/tmp/lock/lock_gr"), LockState::kShared);
	EXPECT_EQ(Entry(LOCK_PW).holds, 2);
	EXPECT_EQ(KLIBFileUnlock(LOCK_KORAINFO), 0);
	EXPECT_EQ(ProbeLock("/tmp/lock/lock_korainfo"), LockState::kFree);
}

// A child forked while another thread of its parent is inside the process's table of
// settings locks held (every take and release of a settings file's lock passes
// through it) lets go as lock.h asks, then takes a lock of its own: at once, never
// waiting for good on the parent's thread, which the child does not have.
TEST(LockFork, AChildOfAThreadedParentTakesALockAfterLettingGo) {
	std::atomic<bool> stop{false};
	std::atomic<int> running{0};
	std::vector<std::thread> lookers;
	for (int i = 0; i < 4; ++i)
		lookers.emplace_back([&stop, &running] {
			++running;
			while (!stop.load())
				(void)kora::settings_locks_held();
		});
	// Forked only once every thread runs its loop: a thread still starting may hold a
	// lock of the C++ runtime or a sanitizer's, not the library's, at the fork.
	while (running.load() < 4)
		std::this_thread::yield();
	for (int child = 0; child < 60; ++child) {
		const int status = RunInChild([] {
			alarm(1);  // ends it with SIGALRM when it hangs
			if (KLIBFileLockCloseAll() != 0)
				return 1;
			kora::SettingsLock lock;
			return lock.take("/etc/fork-child.conf", LOCK_EX, 500).ok() ? 0 : 2;
		});
		EXPECT_EQ(status, 0) << child << (status == 128 + SIGALRM ? ": hung" : "");
	}
	stop = true;
	for (std::thread &looker : lookers)
		looker.join();
}

TEST(LockFork, CloseAllWithNothingHeldSucceeds) {
	EXPECT_EQ(KLIBFileLockCloseAll(), 0);
	EXPECT_TRUE(TableEmpty());
}

TEST(LockFork, LockFilesAreCloseOnExec) {
	ASSERT_EQ(ErrKLIBFileLock(0x806, 0), 0);
	ASSERT_EQ(ErrKLIBFileLock(0x76, 0), 0);
	for (KLIBLOCKENTRY *e = kora::lock_table(); e->uMask != 0; ++e) {
		if (e->pStream != nullptr) {
			EXPECT_NE(fcntl(fileno(e->pStream), F_GETFD) & FD_CLOEXEC, 0) << e->szPath;
		}
	}
	// A program started without the process runner (popen runs a shell) sees no
	// lock file among its descriptors.
	FILE *pipe = popen("ls -l /proc/self/fd/", "r");
	ASSERT_NE(pipe, nullptr);
	std::string listing;
	char buf[512];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
		listing.append(buf, n);
	ASSERT_EQ(pclose(pipe), 0);
	EXPECT_EQ(listing.find("/tmp/lock/"), std::string::npos) << listing;
	EXPECT_EQ(KLIBFileUnlock(LOCK_KORAINFO | LOCK_PW | LOCK_GR | LOCK_SMB), 0);
}

}  // namespace
