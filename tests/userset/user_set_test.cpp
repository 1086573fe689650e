// The user setter: accounts created with a free uid, changed and renamed, each change
// followed into the share and group lists, the home folders, the FTP chroot list, the
// guest's AFP switch and the network-backup credentials; every call ends with signal
// 47 to the system daemon, and the download scheduler gets signal 10. Its mends: a
// failed call's cache change is never written later, home folders are renamed with
// rename(2) and never replaced or nested, "." and ".." are no user names, the chroot
// list is renamed in one rewrite, and an unfinished AFP copy is never renamed in.
// The dumped files are read back by pwck and grpck, smb.conf by testparm.
#include <crypt.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "groupset/group_fixture.hpp"
#include "kora/error.h"
#include "kora/hash.h"
#include "kora/netbkp.h"
#include "kora/proc.h"
#include "kora/scramble.h"
#include "kora/str.h"
#include "kora/user.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/recorder.hpp"
#include "userset/userset_fixture.hpp"

namespace {

using namespace kora::test;

// ---- The edge cases -----------------------------------------------------------------------------

struct SetCase {
	const char *name;
	std::vector<Entry> entries;
	int result;
	int code;  // the error state afterwards (0: not looked at)
	std::vector<std::string> passwd;  // passwd lines there afterwards
	std::vector<std::string> absent;  // names without a passwd line afterwards
	std::function<void()> check = nullptr;
};

const std::string kAliceTail = ":x:1026:100:Alice;, Liddell:/var/services/homes/";

std::string CounterLine() { return Lines("/etc/korauser.conf").at(0); }

const SetCase kSetCases[] = {
    {"CaseOnlyRename", {{"alice", "Alice", nullptr, 1026}}, 0, 0, {"Alice" + kAliceTail + "Alice:/bin/sh"}, {"alice"},
     [] {
	     EXPECT_TRUE(IsDir(Home("Alice")));
	     EXPECT_FALSE(IsDir(Home("alice")));
	     EXPECT_EQ(ReadFile(Home("Alice") + "/notes.txt"), "alice\n");
	     EXPECT_EQ(ReadFile(kChroot), "carol\nAlice\n");
	     EXPECT_EQ(GroupLine("users"), "users:x:100:Alice,bob");
	     EXPECT_NE(ReadFile(kSmbConf).find("write list=nobody,Alice,bob,nobody\n"), std::string::npos);
     }},
    {"ChangeWithoutRename", {{"alice", "alice", "newpass", 1026}}, 0, 0, {"alice" + kAliceTail + "alice:/bin/sh"}, {},
     [] {
	     EXPECT_TRUE(IsDir(Home("alice")));
	     EXPECT_EQ(ReadFile(kChroot), "alice\ncarol\n");
	     EXPECT_EQ(GroupLine("users"), "users:x:100:alice,bob");
	     EXPECT_NE(ReadFile(kSmbConf).find("write list = alice,bob"), std::string::npos);
     }},
    {"SecondOfThreeExists",
     {{nullptr, "frank"}, {nullptr, "bob"}, {nullptr, "grace"}},
     0,
     KORA_USER_ERR_EXISTS,
     {"bob:x:1027:100::/var/services/homes/bob:/bin/sh"},
     {},
     [] {
	     EXPECT_NE(PasswdLine("frank"), "");
	     EXPECT_NE(PasswdLine("grace"), "");
	     EXPECT_TRUE(IsDir(Home("frank")));
	     EXPECT_TRUE(IsDir(Home("grace")));
	     EXPECT_EQ(ReadFile(Home("bob") + "/notes.txt"), "bob\n");
     }},
    {"OneOldNameTwice", {{"alice", "amy", nullptr, 1026}, {"alice", "anna", nullptr, 1026}}, 0, 0,
     {"amy" + kAliceTail + "amy:/bin/sh"}, {"alice", "anna"},
     [] {
	     EXPECT_TRUE(SyslogContains("Duplicated key:[ALICE]"));
	     EXPECT_TRUE(IsDir(Home("amy")));
	     EXPECT_FALSE(IsDir(Home("anna")));
	     EXPECT_EQ(GroupLine("users"), "users:x:100:amy,bob");
     }},
    // A chain in one call: every list names the final name, none the one between.
    {"ChainInOneCall", {{"alice", "x1", nullptr, 1026}, {"x1", "x2", "secret", 1026}}, 0, 0,
     {"x2:x:1026:100::/var/services/homes/x2:/bin/csh"}, {"alice", "x1"},
     [] {
	     EXPECT_EQ(GroupLine("users"), "users:x:100:x2,bob");
	     EXPECT_EQ(GroupLine("staff"), "staff:x:65536:x2,carol");
	     EXPECT_EQ(ReadFile(kChroot), "carol\nx2\n");
	     EXPECT_NE(ReadFile(kSmbConf).find("write list=nobody,x2,bob,nobody\n"), std::string::npos);
	     EXPECT_EQ(ReadFile(Home("x2") + "/notes.txt"), "alice\n");
	     EXPECT_FALSE(IsDir(Home("x1")));
     }},
    // A swap in one call: alice and bob trade names, and every list follows each
    // account, not each name.
    {"SwapInOneCall", {{"alice", "t", nullptr, 1026}, {"bob", "alice", nullptr, 1027}, {"t", "bob", "secret", 1026}},
     0, 0, {"bob:x:1026:100::/var/services/homes/bob:/bin/csh", "alice:x:1027:100::/var/services/homes/alice:/bin/sh"},
     {"t"},
     [] {
	     EXPECT_EQ(GroupLine("users"), "users:x:100:bob,alice");
	     EXPECT_EQ(GroupLine("staff"), "staff:x:65536:bob,carol");
	     EXPECT_EQ(GroupLine("dev"), "dev:x:65537:alice,dave");
	     EXPECT_EQ(ReadFile(kChroot), "carol\nbob\n");
	     EXPECT_NE(ReadFile(kSmbConf).find("write list=nobody,bob,alice,nobody\n"), std::string::npos);
	     EXPECT_EQ(ReadFile(Home("bob") + "/notes.txt"), "alice\n");
	     EXPECT_EQ(ReadFile(Home("alice") + "/notes.txt"), "bob\n");
	     EXPECT_FALSE(IsDir(Home("t")));
     }},
    {"FreeUidAndCounter", {{nullptr, "frank"}}, 0, 0, {"frank:x:1032:100::/var/services/homes/frank:/bin/csh"}, {},
     [] {
	     EXPECT_EQ(CounterLine(), "#$_@UID__INDEX@_$1032$");
	     struct stat st {};
	     ASSERT_EQ(stat(Home("frank").c_str(), &st), 0);
	     EXPECT_EQ(st.st_uid, 1032u);
	     EXPECT_EQ(st.st_gid, 100u);
	     EXPECT_EQ(st.st_mode & 07777, 0755u);
     }},
    {"GivenUidLeavesTheCounter", {{nullptr, "frank", "secret", 2000}}, 0, 0,
     {"frank:x:2000:100::/var/services/homes/frank:/bin/csh"}, {},
     [] { EXPECT_EQ(CounterLine(), "#$_@UID__INDEX@_$1031$"); }},
};

void PrintTo(const SetCase &c, std::ostream *out) { *out << c.name; }

class UserSet : public testing::TestWithParam<SetCase> {};

TEST_P(UserSet, StoresAndFollows) {
	const SetCase &c = GetParam();
	WriteSetterFixture();
	const std::vector<std::string> users_checked = UserCheckerFindings();
	const std::vector<std::string> groups_checked = GroupCheckerFindings();
	auto vexd = StartVexd();
	SignalRecorder scheduler("/var/run/scheduler.pid", "/tmp/scheduler.signals");
	Call call(c.entries);
	EXPECT_EQ(call.Set(), c.result) << std::hex << KLIBErrorGet();
	if (c.code != 0) {
		EXPECT_EQ(KLIBErrorGet(), c.code);
	}
	EXPECT_EQ(vexd->Stop(), std::vector<int>{KORA_VEXD_SIGNAL_ACCOUNTS});
	EXPECT_EQ(scheduler.Stop(), std::vector<int>{10});
	for (const std::string &line : c.passwd)
		EXPECT_EQ(PasswdLine(line.substr(0, line.find(':'))), line);
	for (const std::string &name : c.absent)
		EXPECT_EQ(PasswdLine(name), "") << name;
	if (c.check)
		c.check();
	EXPECT_EQ(NewFindings(users_checked, UserCheckerFindings()), std::vector<std::string>());
	EXPECT_EQ(NewFindings(groups_checked, GroupCheckerFindings()), std::vector<std::string>());
	(void)ServiceReading();
}

INSTANTIATE_TEST_SUITE_P(Edges, UserSet, testing::ValuesIn(kSetCases), CaseName());

// ---- The guest's AFP switch --------------------------------------------------------------------

struct AfpCase {
	const char *name;
	const char *settings;  // afpd.conf before
	const char *password;  // the guest's password field
	const char *after;     // afpd.conf after
};

const AfpCase kAfpCases[] = {
    {"NoPasswordOffersGuest", "- -uamlist uams_noguest.so,uams_clrtxt.so\n", "",
     "- -uamlist uams_guest.so,uams_clrtxt.so\n"},
    {"PasswordOffersNoGuest", "- -uamlist uams_guest.so,uams_clrtxt.so\n", "pass",
     "- -uamlist uams_noguest.so,uams_clrtxt.so\n"},
    {"NoModuleList", "- -tcp uams_guest.so\n", "pass", "- -tcp uams_guest.so\n"},
};

void PrintTo(const AfpCase &c, std::ostream *out) { *out << c.name; }

class GuestAfp : public testing::TestWithParam<AfpCase> {};

TEST_P(GuestAfp, FollowsThePassword) {
	const AfpCase &c = GetParam();
	WriteSetterFixture();
	WriteFile(kAfpd, c.settings);
	Call call({{"guest", "guest", c.password, 1025}});
	ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kAfpd), c.after);
	EXPECT_FALSE(FileExists(std::string(kAfpd) + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Switch, GuestAfp, testing::ValuesIn(kAfpCases), CaseName());

// ---- Network backup -----------------------------------------------------------------------------

// The secret of a new password: its one-way form and its scrambled bytes in Base64.
std::string SecretOf(const std::string &password) {
	std::string secret = crypt(password.c_str(), NETBKP_CRYPT_SALT);
	char scrambled[769] = {};
	EXPECT_EQ(KORAStrCrypt(password.c_str(), scrambled, sizeof scrambled), 0);
	char text[1100];
	EXPECT_GT(KLIBBase64EncodeBytes(scrambled, password.size(), text, sizeof text), 0);
	return secret + "|" + text;
}

TEST(UserSetBackup, AdminPasswordIsRootsSecret) {
	WriteSetterFixture();
	Call call({{"admin", "admin", "newpass", 1024}});
	ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kSecrets), "root:" + SecretOf("newpass") + "\n");
	EXPECT_EQ(AccountLine("/etc/rsyncd.conf", "auth users = root"), "");
	EXPECT_NE(ReadFile("/etc/rsyncd.conf").find("auth users = root\n"), std::string::npos);
}

// admin is root in the daemon's files in any case: a change of its name's case
// renames no network-backup user.
TEST(UserSetBackup, CaseOnlyRenameOfAdminKeepsRoot) {
	WriteSetterFixture();
	Call call({{"admin", "Admin", nullptr, 1024}});
	ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_NE(PasswdLine("Admin"), "");
	EXPECT_EQ(ReadFile(kSecrets), "root:OLD\n");
	EXPECT_NE(ReadFile("/etc/rsyncd.conf").find("auth users = root\n"), std::string::npos);
}

// A rename to rsync with the password unchanged has no password to make a secret
// of: the stored hash never becomes one; a secret rsync has is kept, else none is
// written (logged).
TEST(UserSetBackup, RenameToRsyncWithTheStoredHashWritesNoSecret) {
	for (bool had_secret : {false, true}) {
		WriteSetterFixture();
		const std::string secrets = had_secret ? "root:OLD\nrsync:KEPT\n" : "root:OLD\n";
		WriteFile(kSecrets, secrets, 0640);
		ClearSyslog();
		Call call({{"bob", "rsync", nullptr, 1027}});
		ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
		EXPECT_EQ(ReadFile(kSecrets), secrets) << had_secret;
		EXPECT_EQ(GroupLine("smmsp"), "smmsp:x:25:rsync");
		EXPECT_EQ(ReadFile("/etc/rsyncd.conf").find("rsync:$1$"), std::string::npos);
		EXPECT_EQ(SyslogContains("no network-backup secret for [rsync]"), !had_secret);
		EXPECT_EQ(ReadFile("/etc/rsyncd.conf").find("auth users = root,rsync\n") != std::string::npos, had_secret);
	}
}

TEST(UserSetBackup, RenameToRsyncJoinsSmmspAndTheCredentials) {
	WriteSetterFixture();
	Call call({{"bob", "rsync", "bobpass", 1027}});
	ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(GroupLine("smmsp"), "smmsp:x:25:rsync");
	EXPECT_EQ(ReadFile(kSecrets), "root:OLD\nrsync:" + SecretOf("bobpass") + "\n");
	EXPECT_NE(ReadFile("/etc/rsyncd.conf").find("auth users = root,rsync\n"), std::string::npos);
}

// ---- The chroot list ---------------------------------------------------------------------------

struct ChrootCase {
	const char *name;
	const char *list;  // nullptr: no list
	unsigned char stored;
	const char *old_name, *new_name;
	const char *after;  // nullptr: no list
};

const ChrootCase kChrootCases[] = {
    {"Renamed", "alice\ncarol\n", 1, "alice", "amy", "carol\namy\n"},
    {"CaseOnly", "alice\ncarol\n", 1, "alice", "Alice", "carol\nAlice\n"},
    {"OldNameInAnotherCase", "Alice\ncarol\n", 1, "ALICE", "amy", "carol\namy\n"},
    {"NewNameListedAlready", "alice\namy\n", 1, "alice", "amy", "amy\n"},
    {"NotStored", "alice\ncarol\n", 0, "alice", "amy", "alice\ncarol\n"},
    {"SameName", "alice\ncarol\n", 1, "alice", "alice", "alice\ncarol\n"},
    {"NotListed", "alice\ncarol\n", 1, "bob", "bert", "alice\ncarol\n"},
    {"NoList", nullptr, 1, "alice", "amy", nullptr},
};

void PrintTo(const ChrootCase &c, std::ostream *out) { *out << c.name; }

class ChrootRename : public testing::TestWithParam<ChrootCase> {};

TEST_P(ChrootRename, DropsAndAddsInOneRewrite) {
	const ChrootCase &c = GetParam();
	if (c.list != nullptr)
		WriteFile(kChroot, c.list);
	KORAUSER user{};
	user.szName = const_cast<char *>(c.new_name);
	KORAUSER *users[] = {&user};
	const char *old_names[] = {c.old_name};
	const unsigned char stored[] = {c.stored};
	ASSERT_EQ(USERIChrootListRename(stored, old_names, users, 1), 0) << std::hex << KLIBErrorGet();
	if (c.after == nullptr)
		EXPECT_FALSE(FileExists(kChroot));
	else
		EXPECT_EQ(ReadFile(kChroot), c.after);
}

INSTANTIATE_TEST_SUITE_P(Renames, ChrootRename, testing::ValuesIn(kChrootCases), CaseName());

// ---- Arguments ---------------------------------------------------------------------------------

TEST(UserSetArguments, NoEntriesStillSignal) {
	WriteSetterFixture();
	auto vexd = StartVexd();
	const char *old_names[1] = {nullptr};
	KORAUSER *users[1] = {nullptr};
	EXPECT_EQ(KORAUserSetArray(old_names, users, 0), 0);
	EXPECT_EQ(vexd->Stop(), std::vector<int>{KORA_VEXD_SIGNAL_ACCOUNTS});
}

TEST(UserSetArguments, BadArgumentsSignalToo) {
	WriteSetterFixture();
	auto vexd = StartVexd();
	const char *old_names[1] = {nullptr};
	KORAUSER *users[1] = {nullptr};
	EXPECT_EQ(KORAUserSetArray(nullptr, users, 1), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORAUserSetArray(old_names, users, -1), -1);
	EXPECT_EQ(KORAUserSetArray(old_names, users, 1), -1);  // a NULL record
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(vexd->Stop(), std::vector<int>(3, KORA_VEXD_SIGNAL_ACCOUNTS));
	auto again = StartVexd("/tmp/vexd.again");
	EXPECT_EQ(KORAUserSet("alice", nullptr), -1);  // refused before anything: no signal
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(again->Stop(), std::vector<int>());
}

// ---- Mends ---------------------------------------------------------------------------------------

// A new account whose account files could not be written is not written by the next
// call either.
TEST(UserSetMend, FailedDumpNeverReachesTheFilesLater) {
	WriteSetterFixture();
	MakeReadOnly("/etc");
	Call failed({{nullptr, "frank"}});
	EXPECT_EQ(failed.Set(), -1);
	ASSERT_EQ(umount2("/etc", MNT_DETACH), 0);
	Call other({{nullptr, "grace"}});
	ASSERT_EQ(other.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_NE(PasswdLine("grace"), "");
	EXPECT_EQ(PasswdLine("frank"), "");
	EXPECT_EQ(ShadowLine("frank"), "");
}

// A rename onto a name whose folder exists leaves both folders as they are.
TEST(UserSetMend, HomeFolderOfTheNewNameIsKept) {
	WriteSetterFixture();
	WriteFile(Home("amy") + "/mine.txt", "amy's\n");
	Call call({{"alice", "amy", nullptr, 1026}});
	ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(Home("alice") + "/notes.txt"), "alice\n");
	EXPECT_EQ(ReadFile(Home("amy") + "/mine.txt"), "amy's\n");
	EXPECT_FALSE(FileExists(Home("amy") + "/alice"));
	EXPECT_TRUE(SyslogContains("home folder /var/services/homes/amy exists"));
}

// The old name in another case still moves the stored name's folder.
TEST(UserSetMend, HomeFolderFollowsTheStoredName) {
	WriteSetterFixture();
	Call call({{"ALICE", "alicia", nullptr, 1026}});
	ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(Home("alicia") + "/notes.txt"), "alice\n");
	EXPECT_FALSE(IsDir(Home("alice")));
}

// "." and ".." are no user names: nothing changes, and /var/services keeps its owner.
TEST(UserSetMend, DotNamesAreRefused) {
	for (const char *name : {".", ".."}) {
		WriteSetterFixture();
		const std::string passwd = ReadFile("/etc/passwd");
		Call call({{nullptr, name}});
		EXPECT_EQ(call.Set(), -1) << name;
		EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_BAD_NAME);
		EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
		struct stat st {};
		ASSERT_EQ(stat("/var/services", &st), 0);
		EXPECT_EQ(st.st_uid, 0u);
	}
}

// A chroot list that cannot be replaced keeps every name it held.
TEST(UserSetMend, ChrootRenameThatFailsKeepsTheList) {
	WriteSetterFixture();
	MakeRenameBusy(kChroot, "alice\ncarol\n");
	Call call({{"alice", "amy", nullptr, 1026}});
	EXPECT_EQ(call.Set(), -1);
	EXPECT_EQ(ReadFile(kChroot), "alice\ncarol\n");
	EXPECT_NE(PasswdLine("amy"), "");  // the account itself is stored
}

// A copy /bin/cp did not finish is removed; afpd.conf stays.
TEST(UserSetMend, UnfinishedAfpCopyIsNeverRenamedIn) {
	WriteSetterFixture();
	WriteFile(std::string(kAfpd) + ".tmp", "- -uamlist uams_guest.so\n");  // what a cut copy holds
	InstallRecorder("/bin/cp");
	SetRecorderRules("/bin/cp exit 1\n/usr/bin/cp exit 1\n");  // /bin may be a link to /usr/bin
	Call call({{"guest", "guest", "pass", 1025}});
	ASSERT_EQ(call.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kAfpd), kAfpdWithList);
	EXPECT_FALSE(FileExists(std::string(kAfpd) + ".tmp"));
}

// Under a caller's umask of 0 or 077 alike, a new home folder is 0755 and the AFP
// settings keep the owner and mode they had (cp made the copy with the umask).
TEST(UserSetMend, ModesAreOursWhateverTheUmask) {
	for (mode_t mask : {mode_t{0}, mode_t{077}}) {
		SCOPED_TRACE(mask);
		WriteSetterFixture();
		WriteFile(kAfpd, kAfpdWithList, 0640);
		ASSERT_EQ(chown(kAfpd, 0, 100), 0);
		const std::string name = mask == 0 ? "frank" : "grace";
		const mode_t old = umask(mask);
		Call call({{nullptr, name.c_str()}, {"guest", "guest", "pass", 1025}});
		const int result = call.Set();
		umask(old);
		ASSERT_EQ(result, 0) << std::hex << KLIBErrorGet();
		struct stat st{};
		ASSERT_EQ(lstat(Home(name).c_str(), &st), 0);
		EXPECT_EQ(st.st_mode, S_IFDIR | 0755);
		ASSERT_EQ(lstat(kAfpd, &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0640u);
		EXPECT_EQ(st.st_gid, 100u);
	}
}

}  // namespace

namespace {

// Turns user homes on or off in /etc/korainfo.conf.
void SetUserHomes(bool on) {
	std::string text = ReadFile("/etc/korainfo.conf");
	size_t at = text.find("userHomeEnable=");
	ASSERT_NE(at, std::string::npos);
	text.replace(at, text.find('\n', at) - at, on ? "userHomeEnable=\"yes\"" : "userHomeEnable=\"no\"");
	WriteFile("/etc/korainfo.conf", text);
}

// A folder another account left at a name (renamed while user homes were off) is
// never given to a new account of that name: it keeps its owner and its files.
TEST(UserSetMend, NewAccountIsNeverGivenAnotherAccountsFolder) {
	WriteSetterFixture();
	ASSERT_EQ(chown(Home("alice").c_str(), 1026, 100), 0);
	SetUserHomes(false);
	ASSERT_EQ(Call({{"alice", "alice2", nullptr, 1026}}).Set(), 0) << std::hex << KLIBErrorGet();
	ASSERT_TRUE(IsDir(Home("alice")));  // homes off: the folder stayed
	SetUserHomes(true);
	ClearSyslog();
	ASSERT_EQ(Call({{nullptr, "alice"}}).Set(), 0) << std::hex << KLIBErrorGet();
	struct stat st {};
	ASSERT_EQ(stat(Home("alice").c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, 1026u);
	EXPECT_EQ(ReadFile(Home("alice") + "/notes.txt"), "alice\n");
	EXPECT_TRUE(SyslogContains("belongs to uid 1026: not given to alice"));
	// A folder made for the new account is its own.
	ASSERT_EQ(Call({{nullptr, "zoe"}}).Set(), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(stat(Home("zoe").c_str(), &st), 0);
	EXPECT_NE(st.st_uid, 0u);
	EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace

namespace {

// A renamed user follows in every local group, the system groups below 65536
// included, so that a new account of the old name gets none of its groups.
TEST(UserSetMend, RenameFollowsInSystemGroups) {
	WriteSetterFixture();
	WriteFile("/etc/group", ReadFile("/etc/group") + "wheel:x:10:alice,bob\n");
	ASSERT_EQ(Call({{"alice", "alice2", nullptr, 1026}}).Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(GroupLine("wheel"), "wheel:x:10:alice2,bob");
	ASSERT_EQ(Call({{nullptr, "alice"}}).Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(GroupLine("wheel"), "wheel:x:10:alice2,bob");
	EXPECT_EQ(GroupLine("users"), "users:x:100:alice2,bob");
	// A removal (an empty new name) leaves every group, system ones too.
	KLIBSZHASH *map = KLIBSzHashAlloc(512);
	ASSERT_GE(KLIBSzHashSetValue(&map, "ALICE2", ""), 0);
	EXPECT_EQ(KORAUserModifyGroup(map), 0) << std::hex << KLIBErrorGet();
	KLIBSzHashFree(map);
	EXPECT_EQ(GroupLine("wheel"), "wheel:x:10:bob");
	EXPECT_EQ(GroupLine("users"), "users:x:100:bob");
}

}  // namespace
