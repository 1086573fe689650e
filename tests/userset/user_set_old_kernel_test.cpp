// The user setter on an older kernel or file system: without renameat2's flags a
// renamed account's home folder still moves with it, never over a folder (or
// anything else) at the new name; without getrandom a new password still gets a
// fresh salt. Each call runs in a child whose system calls answer as on such a system.
#include <crypt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "kora/error.h"
#include "kora/lock.h"
#include "support/appliance.hpp"
#include "support/old_kernel.hpp"
#include "userset/userset_fixture.hpp"

namespace {

using namespace kora::test;

struct stat StatOf(const std::string &path) {
	struct stat st{};
	EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
	return st;
}

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What stands at the new name's folder before the rename.
struct AtNewName {
	const char *what;
	void (*make)();  // nullptr: nothing
};

const AtNewName kAtNewName[] = {
    {"nothing", nullptr},
    {"a folder with files", [] { WriteFile(Home("amy") + "/mine.txt", "amy's\n"); }},
    {"an empty folder", [] { ASSERT_EQ(mkdir(Home("amy").c_str(), 0755), 0); }},
    // Each like the empty folder a killed move leaves, but for one thing.
    {"another user's empty folder of mode 0000",
     [] { ASSERT_TRUE(mkdir(Home("amy").c_str(), 0) == 0 && chown(Home("amy").c_str(), 65534, 65534) == 0); }},
    {"root's folder of mode 0000 with a file",
     [] {
	     WriteFile(Home("amy") + "/mine.txt", "amy's\n");
	     ASSERT_EQ(chmod(Home("amy").c_str(), 0), 0);
     }},
    {"root's empty folder of mode 0700 (an administrator's)", [] { ASSERT_EQ(mkdir(Home("amy").c_str(), 0700), 0); }},
    {"a link", [] { ASSERT_EQ(symlink("/etc", Home("amy").c_str()), 0); }},
};

class UserSetOnOldKernel : public testing::TestWithParam<OldKernel> {};

// Renaming alice to amy moves alice's folder itself to the free name; a name already
// taken keeps what stands there, alice's folder stays, and this is logged.
TEST_P(UserSetOnOldKernel, HomeFolderMovesWithItsAccountNeverOverAnother) {
	for (const AtNewName &c : kAtNewName) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(system("rm -rf /var/services/homes"), 0);
		WriteSetterFixture();
		ClearSyslog();
		if (c.make != nullptr)
			c.make();
		const struct stat alice = StatOf(Home("alice"));
		struct stat taken{};
		const bool was_taken = lstat(Home("amy").c_str(), &taken) == 0;
		Call call({{"alice", "amy", nullptr, 1026}});
		ASSERT_EQ(RunOnOldKernel(GetParam(), [&] { return call.Set() == 0 ? 0 : 1; }), 0) << ReadFile("/sandbox/syslog");
		EXPECT_NE(PasswdLine("amy"), "");
		if (!was_taken) {
			EXPECT_TRUE(SameFile(StatOf(Home("amy")), alice));
			EXPECT_EQ(ReadFile(Home("amy") + "/notes.txt"), "alice\n");
			EXPECT_FALSE(IsDir(Home("alice")));
		} else {
			EXPECT_TRUE(SameFile(StatOf(Home("amy")), taken));
			EXPECT_TRUE(SameFile(StatOf(Home("alice")), alice));
			EXPECT_EQ(ReadFile(Home("alice") + "/notes.txt"), "alice\n");
			EXPECT_FALSE(FileExists("/etc/notes.txt"));
			EXPECT_TRUE(SyslogContains("home folder /var/services/homes/amy exists"));
		}
	}
}

// A homes root others may write in (without the sticky bit) lets another user swap
// the folder at the new name while it moves: there the move is refused and logged,
// and the folder stays where it is.
TEST_P(UserSetOnOldKernel, HomeFolderIsNotMovedWhereOthersCouldSwapTheNewName) {
	WriteSetterFixture();
	ASSERT_EQ(chmod("/var/services/homes", 0777), 0);
	Call call({{"alice", "amy", nullptr, 1026}});
	ASSERT_EQ(RunOnOldKernel(GetParam(), [&] { return call.Set() == 0 ? 0 : 1; }), 0) << ReadFile("/sandbox/syslog");
	EXPECT_EQ(ReadFile(Home("alice") + "/notes.txt"), "alice\n");
	EXPECT_FALSE(FileExists(Home("amy")));
	EXPECT_TRUE(SyslogContains("rename /var/services/homes/alice to /var/services/homes/amy failed: Operation not permitted"));
}

// Where a kill stops the home folder move without renameat2's flags: at the fault
// point `at` of amy's folder (the first before the empty folder is made at her name,
// the second before alice's folder is renamed over it), the step there made first
// when `step_made`.
struct KillPoint {
	const char *what;
	int at;
	bool step_made;
};

const KillPoint kKillPoints[] = {
    {"before the empty folder is made", 1, false},
    {"after the empty folder is made", 2, false},
    {"after the rename over it", 2, true},
};

const KillPoint *g_kill = nullptr;
int g_points_seen = 0;

void KillInTheFolderMove(const char *target) {
	if (Home("amy") != target || ++g_points_seen != g_kill->at)
		return;
	if (g_kill->step_made && std::rename(Home("alice").c_str(), Home("amy").c_str()) != 0)
		_exit(3);
	raise(SIGKILL);
}

// alice renamed to amy, killed at each step of her folder's move: the next exclusive
// request of the account lock finishes the change, and the folder follows its
// account (the empty folder the move made is its own, not another's).
TEST_P(UserSetOnOldKernel, HomeFolderMoveKilledAtEachStepIsFinishedByTheNextTaker) {
	for (const KillPoint &kill : kKillPoints) {
		SCOPED_TRACE(kill.what);
		ASSERT_EQ(system("rm -rf /var/services/homes"), 0);
		WriteSetterFixture();
		const struct stat alice = StatOf(Home("alice"));
		Call call({{"alice", "amy", nullptr, 1026}});
		g_kill = &kill;
		ASSERT_EQ(RunOnOldKernel(GetParam(), [&] {
			          kora::set_replace_hook(KillInTheFolderMove);
			          return call.Set() == 0 ? 0 : 1;
		          }),
		          128 + SIGKILL)
		    << "not killed in the folder move";
		ASSERT_TRUE(FileExists(kora::kChangeRecordPath));
		EXPECT_EQ(RunOnOldKernel(GetParam(),
		                         [] {
			                         return ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, KLIB_LOCK_TIMEOUT) == 0 &&
			                                        KLIBFileUnlock(LOCK_PW) == 0
			                                    ? 0
			                                    : 1;
		                         }),
		          0);
		EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
		EXPECT_NE(PasswdLine("amy"), "");
		EXPECT_TRUE(SameFile(StatOf(Home("amy")), alice));
		EXPECT_EQ(ReadFile(Home("amy") + "/notes.txt"), "alice\n");
		EXPECT_FALSE(FileExists(Home("alice")));
	}
}

INSTANTIATE_TEST_SUITE_P(Kernels, UserSetOnOldKernel,
                         testing::Values(OldKernel::kNoRenameat2, OldKernel::kRenameFlagsRefused),
                         [](const auto &case_info) { return std::string(OldKernelName(case_info.param)); });

// A new account's password and a changed one are hashed with a fresh salt where the
// kernel has no getrandom: the call succeeds and the hash is the password's.
TEST(UserSetWithoutGetrandom, NewPasswordsAreHashed) {
	WriteSetterFixture();
	const std::string alice_before = ShadowLine("alice");
	Call call({{nullptr, "frank", "f1rst"}, {"alice", "alice", "n3w", 1026}});
	ASSERT_EQ(RunOnOldKernel(OldKernel::kNoGetrandom, [&] { return call.Set() == 0 ? 0 : 1; }), 0)
	    << ReadFile("/sandbox/syslog");
	for (const auto &[name, password] : {std::pair{"frank", "f1rst"}, std::pair{"alice", "n3w"}}) {
		SCOPED_TRACE(name);
		const std::string line = ShadowLine(name);
		const size_t from = line.find(':') + 1;
		const std::string hash = line.substr(from, line.find(':', from) - from);
		ASSERT_TRUE(hash.starts_with("$1$")) << line;
		EXPECT_EQ(hash.size(), 34u);  // "$1$", eight salt characters, "$", 22
		EXPECT_EQ(std::string(crypt(password, hash.c_str())), hash);
	}
	EXPECT_NE(ShadowLine("alice"), alice_before);
}

}  // namespace
