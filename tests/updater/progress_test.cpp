// The progress file writer: in-place lines, the lock retries, and its refusals.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "report/report.h"
#include "shell/execute.h"

using namespace kora::test;

namespace {

TEST(Progress, ShorterLineLeavesBlanksOverALongerOne) {
	ASSERT_EQ(UPDTWriteProgress('P', 100), 0);
	EXPECT_EQ(ReadProgress(), "P:100:      ");
	ASSERT_EQ(UPDTWriteProgress('P', 5), 0);
	EXPECT_EQ(ReadProgress(), "P:5:" + std::string(8, ' '));
}

TEST(Progress, LockHeldElsewhereDropsTheLineAfter21Tries) {
	WriteFile("/tmp/update.progress", "A:10:      ");
	int ready[2], release[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(release), 0);
	pid_t holder = fork();
	if (holder == 0) {
		// Another process (the management interface) reads the file under a shared lock.
		int fd = open("/tmp/update.progress", O_RDONLY);
		flock(fd, LOCK_SH);
		(void)!write(ready[1], "x", 1);
		char c;
		(void)!read(release[0], &c, 1);
		_exit(0);
	}
	char c;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(UPDTWriteFileLocked("/tmp/update.progress", "P:0:      ", 1), -2);
	// It gave up only after its 20 retries, each after a sleep of 337 microseconds.
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(20 * 337));
	EXPECT_EQ(UPDTWriteFileLocked("/tmp/update.progress", "P:0:      ", 0), -2);
	EXPECT_EQ(ReadProgress(), "A:10:      ");
	(void)!write(release[1], "x", 1);
	waitpid(holder, nullptr, 0);
	EXPECT_EQ(UPDTWriteFileLocked("/tmp/update.progress", "P:0:      ", 0), 0);
	EXPECT_EQ(ReadProgress(), "P:0:       ");
}

TEST(Progress, UnwritableDirectoryLosesTheLine) {
	EXPECT_EQ(UPDTWriteFileLocked("/no/such/dir/update.progress", "A:0:      ", 1), -1);
}

// A link planted at the progress path is never followed: it is replaced by root's
// own file holding the line.
TEST(Progress, LinkPlantedAtTheProgressPathIsNotFollowed) {
	WriteFile("/etc/victim", "keep me\n", 0644);
	ASSERT_EQ(symlink("/etc/victim", "/tmp/update.progress"), 0);
	EXPECT_EQ(UPDTWriteFileLocked("/tmp/update.progress", "A:0:      ", 1), 0);
	EXPECT_EQ(ReadFile("/etc/victim"), "keep me\n");
	struct stat st;
	ASSERT_EQ(lstat("/tmp/update.progress", &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(ReadProgress(), "A:0:      ");
}

TEST(Progress, FailedWriteIsReported) {
	MountTmpfs("/full");
	WriteFile("/full/update.progress", "", 0644);
	FillUp("/full");
	EXPECT_EQ(UPDTWriteFileLocked("/full/update.progress", "A:0:      ", 0), -3);
}

TEST(Progress, MessageFileKeepsOneExtramsgLine) {
	WriteFile("/tmp/update.message", "other=\"1\"\n");
	UPDTWriteMessage("first");
	UPDTWriteMessage("second");
	EXPECT_EQ(ReadFile("/tmp/update.message"), "other=\"1\"\nextramsg=\"second\"\n");
}

// The update log is root's to write, whatever umask the updater was started with.
TEST(Progress, UpdateLogIsCreatedWithItsOwnMode) {
	for (mode_t mask : {mode_t{0}, mode_t{022}}) {
		unlink("/var/log/koraupdate.log");
		const mode_t old = umask(mask);
		UPDTLog("line");
		umask(old);
		struct stat st{};
		ASSERT_EQ(lstat("/var/log/koraupdate.log", &st), 0);
		EXPECT_EQ(st.st_mode, S_IFREG | 0644) << mask;
	}
}

TEST(Progress, ExecuteReportsEveryFailure) {
	struct Case {
		const char *command;
		int expected;
	} cases[] = {
		{"true", 0},
		{"exit 1", -1},
		{"kill -9 $$", -1},  // ended by a signal: the work was not done
		{nullptr, -1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(UPDTExecute(c.command), c.expected) << (c.command ? c.command : "NULL");
	EXPECT_TRUE(SyslogContains("failed to execute cmd=[exit 1], ret = 1"));
}

}  // namespace
