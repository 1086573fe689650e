// A change of several files killed at each file's replacement (the intent record's
// included): the next call finishes it or undoes it, and every file agrees, as
// shadow's pwck and grpck and Samba's testparm read them. The setter runs in a child
// whose fault point (core/atomic_file.hpp) stops it with SIGKILL just before its n-th
// replacement, for n = 1, 2, ... until the call ends before the n-th.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "groupset/group_fixture.hpp"
#include "kora/error.h"
#include "kora/group.h"
#include "kora/user.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "userset/userset_fixture.hpp"

namespace {

using namespace kora::test;

// A hash no account of the fixture has.
constexpr char kOtherHash[] = "$1$zyxwvuts$ZYXWVUTSRQPONMLKJIHGFE";

int g_stop_at = 0;
int g_seen = 0;

void StopAtReplacement(const char *) {
	if (++g_seen == g_stop_at)
		raise(SIGKILL);
}

// Runs `call` in a child stopped just before its n-th replacement of a file: true
// when it was stopped there, false when the call ended before it.
bool KilledAt(int n, const std::function<int()> &call) {
	pid_t child = fork();
	if (child == 0) {
		g_stop_at = n;
		g_seen = 0;
		kora::set_replace_hook(StopAtReplacement);
		(void)call();
		_exit(0);
	}
	int status = 0;
	EXPECT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
	return WIFSIGNALED(status);
}

// The temporary files left in the folders of the account files and lists.
std::vector<std::string> LeftTemporaryFiles() {
	std::vector<std::string> left;
	const std::pair<const char *, const char *> files[] = {
	    {"/etc", "passwd"}, {"/etc", "shadow"}, {"/etc", "korauser.conf"}, {"/usr/kora/etc/private", "smbpasswd"},
	    {"/etc", "group"}, {"/etc", "group_desc"}, {"/usr/kora/etc", "smb.conf"}, {"/usr/kora/etc", "ftpchroot.conf"},
	    {"/etc", "rsyncd.conf"}, {"/etc", "rsyncd.secrets"}};
	for (const auto &[dir, base] : files)
		for (const std::string &name : TempFilesOf(dir, base))
			left.push_back(std::string(dir) + "/" + name);
	return left;
}

bool HasLine(const std::string &path, const std::string &line) {
	const std::vector<std::string> lines = Lines(path);
	return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A name in a list as the service reads it ("alice bob", "alice,bob"), exactly.
bool InList(std::string list, const std::string &name) {
	std::replace(list.begin(), list.end(), ' ', ',');
	return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

// Which of the two names the files hold (old: 0, new: 1), each file alone; -1 for
// neither, 2 for both.
int Holds(bool old_there, bool new_there) { return old_there && new_there ? 2 : new_there ? 1 : old_there ? 0 : -1; }

std::string WriteListOf(const std::string &share) {
	std::string dumped = ServiceReading();
	size_t at = dumped.find("[" + share + "]");
	size_t list = dumped.find("write list = ", at);
	return dumped.substr(list + 13, dumped.find('\n', list) - list - 13);
}

std::string MembersLine(const std::string &group) {
	std::string line = GroupLine(group);
	return line.substr(line.rfind(':') + 1);
}

// Every file that names a renamed user names it by one of the two names, the same
// in all of them; the name that holds it is returned.
std::string UserStateOf(const std::string &old_name, const std::string &new_name) {
	std::vector<int> holds = {
	    Holds(PasswdLine(old_name) != "", PasswdLine(new_name) != ""),
	    Holds(ShadowLine(old_name) != "", ShadowLine(new_name) != ""),
	    Holds(SmbLine(old_name) != "", SmbLine(new_name) != ""),
	    Holds(AccountLine("/etc/korauser.conf", old_name) != "", AccountLine("/etc/korauser.conf", new_name) != ""),
	    Holds(InList(WriteListOf("music"), old_name), InList(WriteListOf("music"), new_name)),
	    Holds(InList(MembersLine("staff"), old_name), InList(MembersLine("staff"), new_name)),
	    Holds(InList(MembersLine("users"), old_name), InList(MembersLine("users"), new_name)),
	    Holds(HasLine(kChroot, old_name), HasLine(kChroot, new_name)),
	    Holds(IsDir(Home(old_name)), IsDir(Home(new_name))),
	};
	for (size_t i = 1; i < holds.size(); ++i)
		EXPECT_EQ(holds[i], holds[0]) << "file " << i << " of " << old_name << "/" << new_name;
	EXPECT_TRUE(holds[0] == 0 || holds[0] == 1) << holds[0];
	return holds[0] == 1 ? new_name : old_name;
}

// Field `i` of a colon-separated line.
std::string Field(const std::string &line, size_t i) {
	size_t start = 0;
	for (size_t k = 0; k < i && start != std::string::npos; ++k)
		start = line.find(':', start) == std::string::npos ? std::string::npos : line.find(':', start) + 1;
	return start == std::string::npos ? "" : line.substr(start, line.find(':', start) - start);
}

struct Readings {
	std::vector<std::string> users, groups;
};

Readings Read() { return {UserCheckerFindings(), GroupCheckerFindings()}; }

// What a kill must never leave: new findings of the checkers, a smb.conf the service
// cannot read, a temporary file, the intent record.
void ExpectWhole(const Readings &before) {
	EXPECT_EQ(NewFindings(before.users, UserCheckerFindings()), std::vector<std::string>());
	EXPECT_EQ(NewFindings(before.groups, GroupCheckerFindings()), std::vector<std::string>());
	(void)ServiceReading();
	EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>());
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
}

// The setter fixture with a share that names the group staff.
void WriteKillFixture() {
	std::filesystem::remove_all("/var/services/homes");  // the folders of an earlier round
	WriteSetterFixture();
	WriteFile(kSmbConf, ReadFile(kSmbConf) +
	                        "[docs]\n\tpath = /volume1/docs\n\twrite list = @staff,bob\n\tguest ok = no\n\twriteable = no\n");
}

// How the next call meets the change the kill left: a lookup (which finishes or
// undoes it under the writers' locks) or a setter of another account.
enum class Next { kLookup, kSetter };

void MeetLeftChange(Next next) {
	if (next == Next::kLookup) {
		KORAUSER *carol = nullptr;
		ASSERT_EQ(KORAUserGet("carol", &carol), 0) << std::hex << KLIBErrorGet();
		KORAUserFree(carol);
		EXPECT_FALSE(FileExists(kora::kChangeRecordPath)) << "the lookup finished the change";
	} else {
		Call carol({{"carol", "carol", nullptr, 1028}});
		ASSERT_EQ(carol.Set(), 0) << std::hex << KLIBErrorGet();
	}
}

class KilledChange : public testing::TestWithParam<Next> {};

TEST_P(KilledChange, UserRenameIsFinishedOrUndone) {
	int kills = 0;
	for (int n = 1;; ++n) {
		WriteKillFixture();
		const Readings before = Read();
		if (!KilledAt(n, [] { return Call({{"alice", "alice2", nullptr, 1026}}).Set(); }))
			break;
		++kills;
		SCOPED_TRACE("killed before replacement " + std::to_string(n));
		MeetLeftChange(GetParam());
		const std::string held = UserStateOf("alice", "alice2");
		KORAUSER *user = nullptr;
		EXPECT_EQ(KORAUserGet(held.c_str(), &user), 0) << held << std::hex << " " << KLIBErrorGet();
		KORAUserFree(user);
		ExpectWhole(before);
		// The rename, called again where it was undone, ends where it would have.
		if (held == "alice") {
			ASSERT_EQ(Call({{"alice", "alice2", nullptr, 1026}}).Set(), 0) << std::hex << KLIBErrorGet();
			EXPECT_EQ(UserStateOf("alice", "alice2"), "alice2");
			ExpectWhole(before);
		}
	}
	EXPECT_GE(kills, 8);  // the record twice, four account files, smb.conf, the group files
}

// A rename to rsync also changes the group smmsp and the network-backup files.
TEST_P(KilledChange, RenameToRsyncIsFinishedOrUndone) {
	int kills = 0;
	for (int n = 1;; ++n) {
		WriteKillFixture();
		const Readings before = Read();
		if (!KilledAt(n, [] { return Call({{"bob", "rsync", "bobpass", 1027}}).Set(); }))
			break;
		++kills;
		SCOPED_TRACE("killed before replacement " + std::to_string(n));
		MeetLeftChange(GetParam());
		const bool renamed = PasswdLine("rsync") != "";
		EXPECT_NE(renamed, PasswdLine("bob") != "");
		EXPECT_EQ(ShadowLine("rsync") != "", renamed);
		EXPECT_EQ(SmbLine("rsync") != "", renamed);
		EXPECT_EQ(InList(WriteListOf("music"), "rsync"), renamed);
		EXPECT_EQ(InList(MembersLine("users"), "rsync"), renamed);
		EXPECT_EQ(InList(MembersLine("smmsp"), "rsync"), renamed) << GroupLine("smmsp");
		EXPECT_EQ(ReadFile(kSecrets).find("rsync:") != std::string::npos, renamed) << ReadFile(kSecrets);
		EXPECT_EQ(ReadFile("/etc/rsyncd.conf").find("auth users = root,rsync\n") != std::string::npos, renamed);
		ExpectWhole(before);
	}
	EXPECT_GE(kills, 11);  // the record twice, four account files, smb.conf, the group files, the rsync files
}

TEST_P(KilledChange, GroupRenameIsFinishedOrUndone) {
	int kills = 0;
	for (int n = 1;; ++n) {
		WriteKillFixture();
		const Readings before = Read();
		auto rename = [] {
			GroupRecord team = LookUpGroup("staff");
			team->szName = const_cast<char *>("team");
			return KORAGroupSet("staff", team.get());
		};
		if (!KilledAt(n, rename))
			break;
		++kills;
		SCOPED_TRACE("killed before replacement " + std::to_string(n));
		MeetLeftChange(GetParam());
		const bool renamed = GroupLine("team") != "";
		EXPECT_NE(renamed, GroupLine("staff") != "");
		EXPECT_TRUE(InList(WriteListOf("docs"), renamed ? "@team" : "@staff")) << WriteListOf("docs");
		EXPECT_EQ(AccountLine("/etc/group_desc", "team") != "", renamed);
		ExpectWhole(before);
	}
	EXPECT_GE(kills, 4);  // the record twice, the group files, smb.conf
}

TEST_P(KilledChange, PasswordChangeIsFinishedOrUndone) {
	int kills = 0;
	for (int n = 1;; ++n) {
		WriteKillFixture();
		const Readings before = Read();
		const std::string hash = Field(ShadowLine("bob"), 1), nt_text = Field(SmbLine("bob"), 3);
		auto set = [] {
			KORAUSER *bob = nullptr;
			if (KORAUserGet("bob", &bob) != 0)
				return -1;
			UserRecord owned(bob);
			KORAUSER *users[] = {bob};
			const char *hashes[] = {kOtherHash}, *lm[] = {kNewLm}, *nt[] = {kNewNt};
			return KORAUserSetPasswd(users, hashes, lm, nt, 1);
		};
		if (!KilledAt(n, set))
			break;
		++kills;
		SCOPED_TRACE("killed before replacement " + std::to_string(n));
		MeetLeftChange(GetParam());
		const bool changed = Field(ShadowLine("bob"), 1) == kOtherHash;
		EXPECT_EQ(Field(SmbLine("bob"), 3) == kNewNt, changed) << SmbLine("bob");
		if (!changed) {
			EXPECT_EQ(Field(ShadowLine("bob"), 1), hash);
			EXPECT_EQ(Field(SmbLine("bob"), 3), nt_text);
		}
		ExpectWhole(before);
	}
	EXPECT_GE(kills, 5);  // the record twice, four account files
}

std::string NextName(const testing::TestParamInfo<Next> &next) {
	return next.param == Next::kLookup ? "Lookup" : "Setter";
}

INSTANTIATE_TEST_SUITE_P(NextCall, KilledChange, testing::Values(Next::kLookup, Next::kSetter), NextName);

}  // namespace
