// The faults the account caches mend, each with the files read back by shadow's own
// checkers (`pwck -r`, `grpck -r`) where they apply: no writer replaces another
// account under a taken name; a domain list line without "DOMAIN\" never touches a
// local account; a description with ';' reads whole; a CRLF line reads as its text;
// passwords get no LM hash outside the code page, a fresh random salt and keep a
// lock mark.
#include <crypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "support/appliance.hpp"

namespace {

using namespace kora::test;

// What shadow's checkers say of the account files (read only).
std::string CheckerReading() {
	RunResult users = Run("/usr/sbin/pwck", {"-r", "/etc/passwd", "/etc/shadow"});
	RunResult groups = Run("/usr/sbin/grpck", {"-r", "/etc/group"});
	return "pwck " + std::to_string(users.status) + "\n" + users.out + users.err + "grpck " +
	       std::to_string(groups.status) + "\n" + groups.out + groups.err;
}

// Replaces the line of `name` in a text file (the line must be there).
void ReplaceLine(const std::string &path, const std::string &name, const std::string &line) {
	std::string text = ReadFile(path);
	size_t start = text.starts_with(name + ":") ? 0 : text.find("\n" + name + ":");
	ASSERT_NE(start, std::string::npos) << name;
	if (start != 0)
		++start;
	text.replace(start, text.find('\n', start) - start, line);
	WriteFile(path, text);
}

std::string ShadowHash(const std::string &name) {
	for (const std::string &line : Lines("/etc/shadow"))
		if (line.starts_with(name + ":"))
			return line.substr(name.size() + 1, line.find(':', name.size() + 1) - name.size() - 1);
	return "";
}

// ---- Taken names ---------------------------------------------------------------------------

TEST(AccountMend, UserRenameOntoATakenNameIsRefused) {
	WriteSmallFixture();
	const std::string checked = CheckerReading();
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	const std::vector<std::string> before = UserCacheRecords();
	UserRecord alice = GetUser(users.get(), "ALICE");
	ASSERT_TRUE(alice);
	alice->szName = const_cast<char *>("Bob");
	EXPECT_EQ(KORAUserDBSet(users.get(), "ALICE", 5, alice.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_EXISTS);
	EXPECT_EQ(UserCacheRecords(), before);
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	for (const auto &[path, content] : SmallAccountFiles())
		EXPECT_EQ(ReadFile(path), content) << path;
	EXPECT_EQ(CheckerReading(), checked);
}

struct GroupTakenCase {
	const char *name;
	const char *old_key;  // nullptr: a new group
	const char *line;
};

const GroupTakenCase kGroupTaken[] = {
    {"NewGroup", nullptr, "staff:x:65600:bob"},
    {"NewGroupOtherCase", nullptr, "STAFF:x:65600:bob"},
    {"Rename", "DEV", "Staff:x:65537:bob,dave"},
};

void PrintTo(const GroupTakenCase &c, std::ostream *out) { *out << c.name; }

class GroupTaken : public testing::TestWithParam<GroupTakenCase> {};

TEST_P(GroupTaken, IsRefused) {
	const GroupTakenCase &c = GetParam();
	WriteSmallFixture();
	const std::string checked = CheckerReading();
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups);
	const std::vector<std::string> before = GroupCacheRecords();
	KORAGROUP *group = KORAGroupAllocFromLine(c.line);
	ASSERT_NE(group, nullptr);
	int result = KORAGroupDBSet(groups.get(), c.old_key, c.old_key ? static_cast<int>(strlen(c.old_key)) : 0, group);
	KORAGroupFree(group);
	EXPECT_EQ(result, -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_EXISTS);
	EXPECT_EQ(GroupCacheRecords(), before);
	ASSERT_EQ(KORAGroupDBDump(groups.get()), 0) << std::hex << KLIBErrorGet();
	for (const auto &[path, content] : SmallAccountFiles())
		EXPECT_EQ(ReadFile(path), content) << path;
	EXPECT_EQ(CheckerReading(), checked);
}

INSTANTIATE_TEST_SUITE_P(Mends, GroupTaken, testing::ValuesIn(kGroupTaken), CaseName());

// ---- Domain lists ----------------------------------------------------------------------------

TEST(AccountMend, DomainLineWithoutADomainLeavesTheLocalAccount) {
	WriteSmallFixture();
	WriteFile("/usr/kora/etc/private/domain_user", "alice:1235\nCORP\\jdoe:1234\n");
	WriteFile("/usr/kora/etc/private/domain_group", "staff:1236\nCORP\\admins:512\n");
	const std::string checked = CheckerReading();
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users);
	ASSERT_TRUE(groups);
	EXPECT_TRUE(SyslogContains("[alice] is no domain account, skipped"));
	EXPECT_TRUE(SyslogContains("[staff] is no domain account, skipped"));
	UserRecord alice = GetUser(users.get(), "ALICE");
	ASSERT_TRUE(alice);
	EXPECT_EQ(alice->uid, 1026);
	EXPECT_TRUE(GetUser(users.get(), "CORP\\JDOE"));
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAGroupDBDump(groups.get()), 0) << std::hex << KLIBErrorGet();
	for (const auto &[path, content] : SmallAccountFiles())
		EXPECT_EQ(ReadFile(path), content) << path;
	EXPECT_EQ(CheckerReading(), checked);
}

// ---- Lines as written ------------------------------------------------------------------------

struct LineCase {
	const char *name;
	const char *passwd;   // erin's passwd line as written
	const char *gecos;    // as the record reads it
	const char *shell;
	const char *written;  // erin's line after an unchanged get, set and dump
};

const LineCase kLines[] = {
    {"SemicolonInTheDescription", "erin:x:1030:100:Room 5; ext 12:/var/services/homes/erin:/bin/sh",
     "Room 5; ext 12", "/bin/sh", "erin:x:1030:100:Room 5; ext 12:/var/services/homes/erin:/bin/sh"},
    {"EscapedColonAndSemicolon", "erin:x:1030:100:a;,b;;c; d:/var/services/homes/erin:/bin/sh", "a:b;c; d",
     "/bin/sh", "erin:x:1030:100:a;,b;c; d:/var/services/homes/erin:/bin/sh"},  // the same text
    {"CrLfLineEnd", "erin:x:1030:100::/var/services/homes/erin:/bin/sh\r", "", "/bin/sh",
     "erin:x:1030:100::/var/services/homes/erin:/bin/sh"},
};

void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }

class WrittenLine : public testing::TestWithParam<LineCase> {};

TEST_P(WrittenLine, ReadsWholeAndComesBack) {
	const LineCase &c = GetParam();
	WriteSmallFixture();
	ReplaceLine("/etc/passwd", "erin", c.passwd);
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	UserRecord erin = GetUser(users.get(), "ERIN");
	ASSERT_TRUE(erin);
	EXPECT_STREQ(erin->szGecos, c.gecos);
	EXPECT_STREQ(erin->szShell, c.shell);
	ASSERT_EQ(KORAUserDBSet(users.get(), "ERIN", 4, erin.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	std::vector<std::string> lines = Lines("/etc/passwd");
	EXPECT_NE(std::find(lines.begin(), lines.end(), c.written), lines.end()) << ReadFile("/etc/passwd");
}

INSTANTIATE_TEST_SUITE_P(Mends, WrittenLine, testing::ValuesIn(kLines), CaseName());

// ---- Password hashes -------------------------------------------------------------------------

// Sets bob's password and returns his stored hash and file-sharing line.
void SetBobPassword(const char *password, std::string *hash, std::string *smb) {
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	UserRecord bob = GetUser(users.get(), "BOB");
	ASSERT_TRUE(bob);
	std::string text = password;
	bob->szPasswd = text.data();
	ASSERT_EQ(KORAUserDBSet(users.get(), "BOB", 3, bob.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	*hash = ShadowHash("bob");
	*smb = Lines("/usr/kora/etc/private/smbpasswd").empty() ? "" : ReadFile("/usr/kora/etc/private/smbpasswd");
}

// The LM field of bob's smbpasswd line.
std::string BobLm(const std::string &smbpasswd) {
	size_t start = smbpasswd.find("\nbob:");
	start = smbpasswd.find(':', smbpasswd.find(':', start + 1) + 1) + 1;
	return smbpasswd.substr(start, 32);
}

TEST(AccountMend, PasswordOutsideTheCodePageGetsNoLmHash) {
	for (const char *password : {"\xD0\x96\xD1\x83\xD0\xBA", "\xD0\x9C\xD0\xB8\xD1\x80"}) {  // Cyrillic words
		WriteSmallFixture();
		std::string hash, smb;
		ASSERT_NO_FATAL_FAILURE(SetBobPassword(password, &hash, &smb));
		EXPECT_EQ(BobLm(smb), std::string(32, 'X')) << password;
	}
	WriteSmallFixture();
	std::string hash, smb;
	ASSERT_NO_FATAL_FAILURE(SetBobPassword("caf\xC3\xA9", &hash, &smb));  // in the code page
	EXPECT_NE(BobLm(smb), std::string(32, 'X'));
}

struct HashCase {
	const char *name;
	const char *stored;  // bob's hash in /etc/shadow before the change
	const char *mark;    // what the new hash starts with before "$1$"
};

const HashCase kHashes[] = {
    {"OverSha512", "$6$abcdefgh$Pq0BzK0Nq3Hn0m7h8d1nLnRZp4o8r6k0y5Wm9qfP2aG1zN1d4bC7e$1$x", ""},
    {"OverMd5", "$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/", ""},
    {"Locked", "!$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/", "!"},
    {"LockedTwice", "!!$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/", "!!"},
};

void PrintTo(const HashCase &c, std::ostream *out) { *out << c.name; }

class NewPassword : public testing::TestWithParam<HashCase> {};

// Every new hash is MD5-crypt with a fresh 8-character salt, behind the old lock mark.
TEST_P(NewPassword, GetsAFreshSaltAndKeepsTheLock) {
	const HashCase &c = GetParam();
	std::set<std::string> salts;
	for (int round = 0; round < 2; ++round) {
		WriteSmallFixture();
		ReplaceLine("/etc/shadow", "bob", std::string("bob:") + c.stored + ":18000:0:99999:7:::");
		std::string hash, smb;
		ASSERT_NO_FATAL_FAILURE(SetBobPassword("n3w secret", &hash, &smb));
		const std::string mark = c.mark;
		ASSERT_TRUE(hash.starts_with(mark + "$1$")) << hash;
		const std::string md5 = hash.substr(mark.size());
		ASSERT_GT(md5.size(), 12u);
		EXPECT_EQ(md5[11], '$') << md5;
		salts.insert(md5.substr(3, 8));
		EXPECT_STREQ(crypt("n3w secret", md5.c_str()), md5.c_str());
	}
	EXPECT_EQ(salts.size(), 2u) << "two changes, two salts";
}

INSTANTIATE_TEST_SUITE_P(Mends, NewPassword, testing::ValuesIn(kHashes), CaseName());

TEST(AccountMend, Md5TestLooksAtThePrefix) {
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt("$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/"), 1);
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt("$6$abc$1$defghijklmnop"), 0);
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt("!$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/"), 0);
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt("plain $1$ text here"), 0);
}

}  // namespace

// ---- Lines the caches cannot hold as accounts ---------------------------------------------

struct KeptCase {
	const char *name;
	const char *path;  // the file a line is added to, at its end (or its start with `first`)
	const char *line;
	bool first;
};

// Each table row adds its lines to the small fixture; every file stays byte for byte.
const std::vector<std::vector<KeptCase>> kKeptSets = {
    {{"UserCaseTwin", "/etc/passwd", "Erin:x:1032:100::/var/services/homes/Erin:/bin/sh", false},
     {"", "/etc/shadow", "Erin:$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/:18000:0:99999:7:::", false},
     {"", "/usr/kora/etc/private/smbpasswd",
      "Erin:1032:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:8846F7EAEE8FB117AD06BDD830B7586C:[U          ]:LCT-5F5E1000:", false}},
    {{"GroupCaseTwin", "/etc/group", "Staff:x:65538:bob", false}, {"", "/etc/group_desc", "Staff:Other staff", false}},
    {{"Latin1User", "/etc/passwd", "jos\xe9:x:1033:100::/var/services/homes/jose:/bin/sh", false},
     {"", "/etc/shadow", "jos\xe9:$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/:18000:0:99999:7:::", false}},
    {{"Latin1Group", "/etc/group", "gr\xfcn:x:65539:alice", false}},
    {{"CommentInPasswd", "/etc/passwd", "# local accounts", true}},
    {{"StrayShadowLine", "/etc/shadow", "nobody9:*:18000:0:99999:7:::", false}},
    // A name whose key sorts before the caches' control keys ('!' < '#') hides no
    // kept line from the dump.
    {{"GroupNameBeforeTheControlKeys", "/etc/group", "!ops:x:70002:alice", false},
     {"", "/etc/group", "broken group line", false}},
    {{"UserNameBeforeTheControlKeys", "/etc/passwd", "!adm:x:1040:100::/var/services/homes/adm:/bin/sh", false},
     {"", "/etc/passwd", "# trailing comment", false}},
    // A domain name in a local file: the dumps write domain accounts only from the
    // domain lists, so the line is kept as written.
    {{"DomainNameInTheGroupFile", "/etc/group", "CORP\\ops:x:70003:alice", false}},
    {{"DomainNameInThePasswdFile", "/etc/passwd", "CORP\\adm:x:1041:100::/var/services/homes/adm:/bin/sh", false},
     {"", "/etc/shadow", "CORP\\adm:$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/:18000:0:99999:7:::", false}},
};

class KeptLine : public testing::TestWithParam<std::vector<KeptCase>> {};

TEST_P(KeptLine, IsNeitherLostNorRepeated) {
	WriteSmallFixture();
	for (const KeptCase &c : GetParam()) {
		const std::string text = ReadFile(c.path);
		WriteFile(c.path, c.first ? std::string(c.line) + "\n" + text : text + c.line + "\n");
	}
	std::vector<std::pair<std::string, std::string>> files;
	for (const auto &[path, content] : SmallAccountFiles())
		files.emplace_back(path, ReadFile(path));
	const std::string checked = CheckerReading();
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users) << std::hex << KLIBErrorGet();
	ASSERT_TRUE(groups) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAGroupDBDump(groups.get()), 0) << std::hex << KLIBErrorGet();
	for (const auto &[path, content] : files)
		EXPECT_EQ(ReadFile(path), content) << path;
	EXPECT_EQ(CheckerReading(), checked);
	// A change to another account writes them all again, each line once.
	UserRecord bob = GetUser(users.get(), "BOB");
	ASSERT_TRUE(bob);
	bob->szMail = const_cast<char *>("bob@example.com");
	ASSERT_EQ(KORAUserDBSet(users.get(), "BOB", 3, bob.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	for (const KeptCase &c : GetParam()) {
		std::vector<std::string> lines = Lines(c.path);
		EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << c.path << ": " << c.line;
	}
	EXPECT_TRUE(GetUser(users.get(), "ALICE"));
}

std::string KeptName(const testing::TestParamInfo<std::vector<KeptCase>> &info) { return info.param[0].name; }

INSTANTIATE_TEST_SUITE_P(Mends, KeptLine, testing::ValuesIn(kKeptSets), KeptName);

// ---- What kept lines hold is taken ---------------------------------------------------------

namespace {

// The small fixture with case twins kept as written: "Erin" (uid 1032, the next uid
// the counter 1031 gives) and "Staff" (gid 65538, the next gid after 65537).
void WriteFixtureWithTwins() {
	WriteSmallFixture();
	WriteFile("/etc/passwd", ReadFile("/etc/passwd") + "Erin:x:1032:100::/var/services/homes/Erin:/bin/sh\n");
	WriteFile("/etc/shadow", ReadFile("/etc/shadow") + "Erin:$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/:18000:0:99999:7:::\n");
	WriteFile("/etc/group", ReadFile("/etc/group") + "Staff:x:65538:bob\n");
}

TEST(KeptLineTakes, ItsIdFromTheFreeIdSearches) {
	WriteFixtureWithTwins();
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users && groups) << std::hex << KLIBErrorGet();
	EXPECT_EQ(KORAUserGetFreeUid(users.get()), 1033);
	EXPECT_EQ(KORAGroupGetFreeGid(groups.get()), 65539);
}

// A change onto a name a kept line holds, in any case, would write a second line of
// that name: refused as a taken name, and nothing changes. A change that keeps the
// account's own name is no such change.
struct KeptNameCase {
	const char *name;
	const char *old_key;  // the upper-cased old name, NULL for a new account
	const char *new_name;
	bool refused;
};

const KeptNameCase kKeptNames[] = {
    {"CaseOnlyRenameOntoTheTwin", "ERIN", "Erin", true},
    {"RenameOntoTheTwinInAnotherCase", "BOB", "eRIN", true},
    {"NewAccountOfTheTwinsName", nullptr, "ERIn", true},
    {"ChangeUnderItsOwnName", "ERIN", "erin", false},
    {"RenameToAFreeName", "BOB", "robert", false},
};

void PrintTo(const KeptNameCase &c, std::ostream *out) { *out << c.name; }

class KeptName : public testing::TestWithParam<KeptNameCase> {};

TEST_P(KeptName, IsTakenInAnyCase) {
	const KeptNameCase &c = GetParam();
	WriteFixtureWithTwins();
	const std::string passwd = ReadFile("/etc/passwd");
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users) << std::hex << KLIBErrorGet();
	UserRecord user = c.old_key != nullptr ? GetUser(users.get(), c.old_key) : UserRecord();
	KORAUSER *made = nullptr;
	if (!user) {
		ASSERT_EQ(KORAUserAlloc(&made, c.new_name, "pw", 1040, 100, "", nullptr, nullptr, -1, 0, "", 0), 0);
		user.reset(made);
	}
	std::string name = c.new_name;
	user->szName = name.data();
	const int stored = KORAUserDBSet(users.get(), c.old_key, c.old_key != nullptr ? static_cast<int>(strlen(c.old_key)) : 0,
	                                 user.get());
	if (c.refused) {
		EXPECT_EQ(stored, -1);
		EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_EXISTS);
	} else {
		ASSERT_EQ(stored, 0) << std::hex << KLIBErrorGet();
	}
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	std::vector<std::string> lines = Lines("/etc/passwd");
	const long twins = std::count_if(lines.begin(), lines.end(), [](const std::string &line) { return line.starts_with("Erin:"); });
	EXPECT_EQ(twins, 1) << ReadFile("/etc/passwd");
	if (c.refused) {
		EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
	}
}

INSTANTIATE_TEST_SUITE_P(Mends, KeptName, testing::ValuesIn(kKeptNames), CaseName());

TEST(KeptLineTakes, ItsGroupNameFromTheGroupWriter) {
	WriteFixtureWithTwins();
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups) << std::hex << KLIBErrorGet();
	char *members[] = {nullptr};
	KORAGROUP *group = nullptr;
	ASSERT_EQ(KORAGroupAlloc2(&group, "Staff", 65536, members), 0);
	EXPECT_EQ(KORAGroupDBSet(groups.get(), "STAFF", 5, group), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_EXISTS);
	KORAGroupFree(group);
}

// ---- Ids of more than six digits --------------------------------------------------------

// Every uid has its own key in the uid index: 1000000 is not 100000, and the files
// still list the users in ascending uid order.
TEST(WideIds, KeepTheirOwnKeys) {
	WriteSmallFixture();
	WriteFile("/etc/passwd", ReadFile("/etc/passwd") + "six:x:100000:100::/var/services/homes/six:/bin/sh\n" +
	                             "seven:x:1000000:100::/var/services/homes/seven:/bin/sh\n" +
	                             "eight:x:10000000:100::/var/services/homes/eight:/bin/sh\n" +
	                             "zoe:x:1050:100::/var/services/homes/zoe:/bin/sh\n" +
	                             "abe:x:1050:100::/var/services/homes/abe:/bin/sh\n");
	std::string shadow = ReadFile("/etc/shadow");
	for (const char *name : {"six", "seven", "eight", "zoe", "abe"})
		shadow += std::string(name) + ":$1$saltsalt$PqkXyTfIPVpaFTTyK8T9b/:18000:0:99999:7:::\n";
	WriteFile("/etc/shadow", shadow);
	struct Case {
		int uid;
		const char *name;
	};
	// zoe and abe share 1050: the first stored wins, whatever the order of the keys.
	for (const Case &c : {Case{100000, "six"}, Case{1000000, "seven"}, Case{10000000, "eight"}, Case{1050, "zoe"}}) {
		KORAUSER *user = nullptr;
		ASSERT_EQ(KORAUserGetByUid(c.uid, &user), 0) << c.uid << std::hex << " " << KLIBErrorGet();
		UserRecord owned(user);
		EXPECT_STREQ(user->szName, c.name) << c.uid;
	}
	KORAUSER *none = nullptr;
	EXPECT_EQ(KORAUserGetByUid(1000001, &none), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_NOT_FOUND);
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	const std::vector<std::string> lines = Lines("/etc/passwd");
	ASSERT_GE(lines.size(), 5u);
	EXPECT_TRUE(lines[lines.size() - 5].starts_with("zoe:")) << ReadFile("/etc/passwd");
	EXPECT_TRUE(lines[lines.size() - 4].starts_with("abe:"));
	EXPECT_TRUE(lines[lines.size() - 3].starts_with("six:"));
	EXPECT_TRUE(lines[lines.size() - 2].starts_with("seven:"));
	EXPECT_TRUE(lines[lines.size() - 1].starts_with("eight:"));
}

}  // namespace

namespace {

// A record made without a home and a shell keeps them NULL, so the writer gives a
// new account its home folder and the default shell.
TEST(UserAllocDefaults, ReachTheWriter) {
	WriteSmallFixture();
	KORAUSER *made = nullptr;
	ASSERT_EQ(KORAUserAlloc(&made, "zed", "pw", 1040, 100, "Zed Z", nullptr, nullptr, -1, 0, nullptr, 0), 0);
	UserRecord zed(made);
	EXPECT_EQ(zed->szDir, nullptr);
	EXPECT_EQ(zed->szShell, nullptr);
	EXPECT_STREQ(zed->szMail, "");
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	ASSERT_EQ(KORAUserDBSet(users.get(), nullptr, 0, zed.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	const std::vector<std::string> lines = Lines("/etc/passwd");
	EXPECT_NE(std::find(lines.begin(), lines.end(), "zed:x:1040:100:Zed Z:/var/services/homes/zed:/bin/csh"),
	          lines.end());
}

}  // namespace
