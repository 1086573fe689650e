// The user setter on an older kernel or file system: without renameat2's flags a
// renamed account's home folder still moves with it, never over a folder (or
// anything else) at the new name; without getrandom a new password still gets a
// fresh salt. Each call runs in a child whose system calls answer as on such a system.
#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "kora/error.h"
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
