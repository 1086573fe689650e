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
#include "support/planter.hpp"
#include "report/report.h"
#include "shell/execute.h"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

TEST(Progress, ShorterLineLeavesBlanksOverALongerOne) {
	ASSERT_EQ(UPDTWriteProgress('P', 100), 0);
	EXPECT_EQ(ReadProgress(), "P:100:      ");
	ASSERT_EQ(UPDTWriteProgress('P', 5), 0);
	EXPECT_EQ(ReadProgress(), "P:5:" + std::string(8, ' '));
}

// Anyone may open the progress file and flock it. A reader's lock makes the writer
// try 21 times; then the line goes in all the same, as a new file of root's renamed
// over the name (the reader keeps the old one).
TEST(Progress, LockHeldByAReaderNeverKeepsTheLineOut) {
	WriteFile("/tmp/update.progress", "R:0:      ", 0644);
	for (int held_op : {LOCK_SH, LOCK_EX}) {
		SCOPED_TRACE(held_op);
		static int op;
		op = held_op;
		const pid_t reader = PlantAsNobody(
		    [] {
			    const int fd = open("/tmp/update.progress", O_RDONLY);
			    return fd >= 0 && flock(fd, op | LOCK_NB) == 0;
		    },
		    true);
		ASSERT_GT(reader, 0);
		auto start = std::chrono::steady_clock::now();
		EXPECT_EQ(UPDTWriteFileLocked("/tmp/update.progress", "A:-7:      ", 1), 0);
		// It gave up on the lock only after its 20 retries, each after a sleep of 337
		// microseconds.
		EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(20 * 337));
		EXPECT_EQ(ReadProgress(), "A:-7:      ");
		struct stat st {};
		ASSERT_EQ(lstat("/tmp/update.progress", &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_EQ(st.st_mode & 07777, 0644u);
		EndPlanter(reader);
		WriteFile("/tmp/update.progress", "R:0:      ", 0644);
	}
}

// A whole run that fails while a reader of another user's holds the progress file's
// flock: the file ends with the run's code, never with the earlier run's success.
TEST(Progress, FailingRunUnderAReadersLockEndsWithItsCode) {
	StageAcceptedUpdate("/volume1/pkg");
	WriteFile("/volume1/pkg/VERSION", VersionText("2", "950", kModel, "99761"));  // no room: 16
	WriteFile("/tmp/update.progress", "R:0:      ", 0644);
	const pid_t reader = PlantAsNobody(
	    [] {
		    const int fd = open("/tmp/update.progress", O_RDONLY);
		    return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
	    },
	    true);
	ASSERT_GT(reader, 0);
	RunResult r = RunPackage("/volume1/pkg");
	EndPlanter(reader);
	EXPECT_EQ(r.status, 16);
	EXPECT_EQ(ReadProgress(), Line("A:-16:", 6));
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
