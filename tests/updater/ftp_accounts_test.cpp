// The FTP accounts step of the configuration migration, called on fixture account
// files with its migration flag set by hand: regular accounts and a regular group
// that hold the names "ftp" or "anonymous" get numbered copies (with their hashes,
// their gid, an event each), the system lines that are missing go on top of their
// files in their order, and a copy that cannot be made fails the step without
// giving any account the old passwords. Shadow's checkers find nothing new.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "context/update_state.h"
#include "kora/group.h"
#include "kora/user.h"
#include "kora/error.h"
#include "stages.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/ring_log.hpp"
#include "updater/flash_fixture.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

// ---- Fixture --------------------------------------------------------------------

// The hashes of a regular account named ftp or anonymous, which its numbered copy
// must carry.
constexpr const char *kFtpHash = "$1$Ab3dEf9h$Zq0cQn7s3Qh6u9wq2yH1k/";
constexpr const char *kFtpLm = "0182BD0BD4444BF836077A718CCDF409";
constexpr const char *kFtpNt = "259745CB123A52AA2E693AAACCA2DB52";

struct Account {
	std::string name;
	int uid;
};

// A regular account holding a system account's name, in any case: it has hashes of
// its own.
bool HoldsSystemName(const Account &a) {
	return (strcasecmp(a.name.c_str(), "ftp") == 0 || strcasecmp(a.name.c_str(), "anonymous") == 0) &&
	       a.uid > 1024;
}

std::string ShadowLineOf(const Account &a) {
	return HoldsSystemName(a) ? a.name + ":" + kFtpHash + ":18000:0:99999:7::20000:\n"
	                          : FixtureShadowLine(a.name);
}
std::string SmbLineOf(const Account &a) {
	return HoldsSystemName(a) ? a.name + ":" + std::to_string(a.uid) + ":" + kFtpLm + ":" + kFtpNt +
	                                ":[U          ]:LCT-5F5E1000:\n"
	                          : FixtureSmbLine(a.name, a.uid);
}

const char *const kRootGroup = "#$_@GID__INDEX@_$65536$\nroot:x:0:\nnobody:x:99:\nusers:x:100:\n";
const char *const kRootPasswd = "root:x:0:0:root:/root:/bin/sh\nnobody:x:99:99:nobody:/:/sbin/nologin\n";
const char *const kRootShadow = "root:*:10933:0:99999:7:::\nnobody:*:10933:0:99999:7:::\n";

// root, `accounts` (regular ones with a settings line and file-sharing hashes; a uid
// up to 1024 is a system account, which has neither), and `groups` below root's.
void WriteAccounts(const std::vector<Account> &accounts, const std::string &groups) {
	std::string passwd = kRootPasswd, shadow = kRootShadow, smb, conf;
	for (const Account &a : accounts) {
		std::string uid = std::to_string(a.uid);
		passwd += a.name + ":x:" + uid + ":" + (a.uid > 1024 ? "100" : uid) + ":" + a.name +
		          " account:/var/services/homes/" + a.name + ":/bin/sh\n";
		shadow += ShadowLineOf(a);
		if (a.uid > 1024) {
			smb += SmbLineOf(a);
			conf += a.name + ":0:\n";
		}
	}
	WriteFile("/etc/passwd", passwd);
	WriteFile("/etc/shadow", shadow, 0600);
	WriteFile("/usr/kora/etc/private/smbpasswd", smb, 0600);
	WriteFile("/etc/korauser.conf", conf, 0600);
	WriteFile("/etc/group", kRootGroup + groups);
	WriteFile("/etc/group_desc", "");
	WriteFile("/usr/kora/etc/smb.conf", "[global]\nworkgroup = CORP\nsecurity = user\n");
	WriteFile("/etc/korainfo.conf", "runsamba=\"no\"\ncodepage=\"enu\"\n");
}

// "ftp" with uid 1030, and prefix1 .. prefix<last> from uid 2000 on.
std::vector<Account> FtpAndNumbered(const std::string &prefix, int last) {
	std::vector<Account> accounts{{"ftp", 1030}};
	for (int i = 1; i <= last; ++i)
		accounts.push_back({prefix + std::to_string(i), 2000 + i});
	return accounts;
}

int RunFtpStep() {
	int partitions = gUpdateState.nPartitions;
	gUpdateState = UPDATESTATE{};
	gUpdateState.nPartitions = partitions;
	gUpdateState.fFtpAccounts = 1;
	return UPDTUpdateConfig();
}

// The line of `name` in `path` (the first field compared exactly), "" when none.
std::string LineOf(const std::string &path, const std::string &name) {
	for (const std::string &line : Lines(path))
		if (line.compare(0, name.size() + 1, name + ":") == 0)
			return line;
	return "";
}

std::vector<std::string> Fields(const std::string &line) {
	std::vector<std::string> fields;
	if (line.empty())
		return fields;
	size_t start = 0;
	for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
		fields.push_back(line.substr(start, colon - start));
	fields.push_back(line.substr(start));
	return fields;
}

// The events of the system's event log as "code old new".
std::vector<std::string> Events() {
	std::vector<std::string> events;
	if (!FileExists("/var/log/korasys.log"))
		return events;
	for (const LogRecord &r : DecodeRingLog("/var/log/korasys.log").records) {
		char code[16];
		snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(r.code));
		events.push_back(std::string(code) + " " + r.strings[0] + " " + r.strings[1]);
	}
	return events;
}

// What shadow's checkers report about the account files, a set of lines.
std::set<std::string> CheckerReport() {
	std::set<std::string> lines;
	for (const std::vector<std::string> &args :
	     {std::vector<std::string>{"/usr/sbin/pwck", "-r", "/etc/passwd", "/etc/shadow"},
	      std::vector<std::string>{"/usr/sbin/grpck", "-r", "/etc/group"}}) {
		RunResult check = Run(args[0], {args.begin() + 1, args.end()});
		std::stringstream in(check.out + check.err);
		for (std::string line; std::getline(in, line);)
			lines.insert(line);
	}
	return lines;
}

// What the system's own design gives the checkers to say: the system accounts'
// home /nonexist, the group file's counter line (its number changes with the
// groups), the system users' group 21 when a regular group keeps the name ftp, a
// new account's home folder (made only while user homes are on) and its default
// shell (the appliance's, which this machine lacks).
bool ByDesign(const std::string &line) {
	for (const char *part : {"/nonexist", "_@GID__INDEX@_", "no group 21",
	                         "directory '/var/services/homes/", "program '/bin/csh'"})
		if (line.find(part) != std::string::npos)
			return true;
	return false;
}

// The checkers' lines in `after` that `before` lacks.
std::vector<std::string> NewReports(const std::set<std::string> &before,
                                    const std::set<std::string> &after) {
	std::vector<std::string> added;
	for (const std::string &line : after)
		if (!before.count(line) && !ByDesign(line))
			added.push_back(line);
	return added;
}

// ---- The table --------------------------------------------------------------------

struct FtpCase {
	std::string name;
	std::vector<Account> accounts;
	std::string groups;                   // group lines below root's
	int result;                           // of the migration
	std::string user_copy;                // the numbered copy of user ftp or anonymous, "" none
	std::string group_copy;               // the numbered copy of group ftp, "" none
	std::vector<std::string> group_top;   // system lines now on top of /etc/group, in order
	std::vector<std::string> passwd_top;  // ... of /etc/passwd
	std::vector<std::string> shadow_top;  // ... of /etc/shadow
	std::vector<std::string> reports = {};  // the checkers' new findings
};
void PrintTo(const FtpCase &c, std::ostream *os) { *os << c.name; }

const std::string kGroupLine = "ftp:x:21:nobody,ftp,nobody";
const std::string kFtpPasswd = "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin";
const std::string kAnonPasswd = "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin";
const std::string kFtpShadow = "ftp:*:10933:0:99999:7:::";
const std::string kAnonShadow = "anonymous:*:10933:0:99999:7:::";

const FtpCase kFtpCases[] = {
	// Neither account: the group line, then anonymous's lines, then ftp's, each on top.
	{"NoneThere", {{"alice", 1026}}, "", 0, "", "", {kGroupLine}, {kFtpPasswd, kAnonPasswd},
	 {kFtpShadow, kAnonShadow}},
	// The system accounts already there: nothing is added or copied.
	{"SystemFtp", {{"ftp", 21}, {"anonymous", 21}, {"alice", 1026}}, "ftp:x:21:ftp\n", 0, "", "",
	 {}, {}, {}},
	// A regular ftp: copied to ftp1; it keeps its name, so no system ftp user goes in.
	{"RegularFtp", {{"ftp", 1030}, {"alice", 1026}}, "", 0, "ftp1", "", {kGroupLine},
	 {kAnonPasswd}, {kAnonShadow}},
	{"RegularAnonymous", {{"anonymous", 1040}, {"alice", 1026}}, "", 0, "anonymous1", "",
	 {kGroupLine}, {kFtpPasswd}, {kFtpShadow}},
	{"NumberedUpTo126", FtpAndNumbered("ftp", 126), "", 0, "ftp127", "", {kGroupLine}, {kAnonPasswd},
	 {kAnonShadow}},
	// Every number taken: the step fails, the migration with it, nothing is added.
	{"NumberedUpTo127", FtpAndNumbered("ftp", 127), "", -1, "", "", {}, {}, {}},
	// FTP1 holds ftp1 in another case: the copy takes ftp2.
	{"NumberTakenInAnotherCase", {{"ftp", 1030}, {"FTP1", 1031}}, "", 0, "ftp2", "", {kGroupLine},
	 {kAnonPasswd}, {kAnonShadow}},
	// A regular FTP holds the name ftp for every lookup: it is copied to ftp1 and
	// keeps its name, and no system ftp user goes in beside it.
	// (The system group's member ftp is no user for grpck, which sees names in their
	// case only.)
	{"RegularFtpInCapitals", {{"FTP", 1030}, {"alice", 1026}}, "", 0, "ftp1", "", {kGroupLine},
	 {kAnonPasswd}, {kAnonShadow}, {"delete member 'ftp'? No", "group ftp: no user ftp"}},
	{"RegularGroupInCapitals", {{"alice", 1026}}, "FTP:x:1100:alice\n", 0, "", "ftp1", {},
	 {kFtpPasswd, kAnonPasswd}, {kFtpShadow, kAnonShadow}},
	// A regular group ftp: copied to ftp1 with its gid and members; ftp stays.
	{"RegularGroup", {{"alice", 1026}, {"bob", 1027}}, "ftp:x:1100:alice,bob\n", 0, "", "ftp1", {},
	 {kFtpPasswd, kAnonPasswd}, {kFtpShadow, kAnonShadow}},
	{"RegularUserAndGroup", {{"ftp", 1030}, {"alice", 1026}}, "ftp:x:1100:alice\nftp1:x:1101:\n", 0,
	 "ftp1", "ftp2", {}, {kAnonPasswd}, {kAnonShadow}},
};

class FtpAccounts : public testing::TestWithParam<FtpCase> {};

// The lines on top of `path`, after `expected_top`, are the file as it was before
// the step, apart from what the copies added.
void ExpectOnTop(const std::string &path, const std::vector<std::string> &expected_top) {
	std::vector<std::string> lines = Lines(path);
	ASSERT_GE(lines.size(), expected_top.size()) << path;
	EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected_top.size()),
	          expected_top)
	    << path;
	for (const std::string &line : expected_top)
		EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << path << ": " << line;
}

TEST_P(FtpAccounts, Migrated) {
	const FtpCase &c = GetParam();
	WriteAccounts(c.accounts, c.groups);
	std::set<std::string> reports_before = CheckerReport();
	std::vector<std::string> group_before = Lines("/etc/group");
	ClearSyslog();
	EXPECT_EQ(RunFtpStep(), c.result);
	EXPECT_EQ(SyslogContains("Failed to add ftp user/group."), c.result != 0);

	// Every account there before keeps its passwords, settings and group lines.
	for (const Account &a : c.accounts) {
		EXPECT_EQ(LineOf("/etc/shadow", a.name) + "\n", ShadowLineOf(a)) << a.name;
		if (a.uid > 1024) {
			EXPECT_EQ(LineOf("/usr/kora/etc/private/smbpasswd", a.name) + "\n", SmbLineOf(a)) << a.name;
		}
	}
	std::vector<std::string> group_after = Lines("/etc/group");
	for (const std::string &line : group_before)
		EXPECT_EQ(std::count(group_after.begin(), group_after.end(), line), 1) << line;

	std::vector<std::string> events;
	if (!c.group_copy.empty()) {
		const std::string held = LineOf("/etc/group", "ftp").empty() ? "FTP" : "ftp";
		std::vector<std::string> old_group = Fields(LineOf("/etc/group", held));
		std::vector<std::string> copy = Fields(LineOf("/etc/group", c.group_copy));
		ASSERT_EQ(copy.size(), old_group.size()) << c.group_copy;
		EXPECT_EQ(copy[2], old_group[2]);  // the gid
		if (old_group.size() > 3) {
			EXPECT_EQ(copy[3], old_group[3]);  // the members
		}
		events.push_back("0x11800602 " + held + " " + c.group_copy);
	}
	if (!c.user_copy.empty()) {
		std::string original = c.user_copy.substr(0, c.user_copy.find_first_of("0123456789"));
		for (const Account &a : c.accounts)
			if (HoldsSystemName(a) && strcasecmp(a.name.c_str(), original.c_str()) == 0)
				original = a.name;  // the name as the regular account holds it
		std::vector<std::string> passwd = Fields(LineOf("/etc/passwd", c.user_copy));
		ASSERT_EQ(passwd.size(), 7u) << c.user_copy;
		EXPECT_GT(std::stoi(passwd[2]), 1025);  // a new uid of its own
		for (const Account &a : c.accounts)
			EXPECT_NE(passwd[2], std::to_string(a.uid)) << a.name;
		EXPECT_EQ(passwd[3], "100");
		EXPECT_EQ(passwd[4], original + " account");
		std::vector<std::string> shadow = Fields(LineOf("/etc/shadow", c.user_copy));
		ASSERT_GE(shadow.size(), 8u);
		EXPECT_EQ(shadow[1], kFtpHash);
		EXPECT_EQ(shadow[7], "20000");  // the expiry
		std::vector<std::string> smb = Fields(LineOf("/usr/kora/etc/private/smbpasswd", c.user_copy));
		ASSERT_GE(smb.size(), 4u);
		EXPECT_EQ(smb[1], passwd[2]);
		EXPECT_EQ(smb[2], kFtpLm);
		EXPECT_EQ(smb[3], kFtpNt);
		events.push_back("0x11800E02 " + original + " " + c.user_copy);
	}
	EXPECT_EQ(Events(), events);
	ExpectOnTop("/etc/group", c.group_top);
	ExpectOnTop("/etc/passwd", c.passwd_top);
	ExpectOnTop("/etc/shadow", c.shadow_top);
	if (c.group_top.empty()) {
		EXPECT_EQ(LineOf("/etc/group", "ftp").find("ftp:x:21:nobody"), std::string::npos);
	}
	EXPECT_EQ(NewReports(reports_before, CheckerReport()), c.reports);
}

INSTANTIATE_TEST_SUITE_P(FtpAccountsStep, FtpAccounts, testing::ValuesIn(kFtpCases), CaseName());

// The group ftp's copy is a group of its own: a change of ftp1 (its members) leaves
// ftp in /etc/group as it was.
TEST(FtpAccountsStep, GroupCopyChangedAlone) {
	WriteAccounts({{"alice", 1026}, {"bob", 1027}}, "ftp:x:1100:alice,bob\n");
	ASSERT_EQ(RunFtpStep(), 0);
	KORAGROUP *copy = nullptr;
	ASSERT_EQ(KORAGroupGet("ftp1", &copy), 0);
	char *members[] = {const_cast<char *>("alice"), nullptr};
	ASSERT_EQ(KORAGroupAlloc2(&copy, "ftp1", 1100, members), 0);
	EXPECT_EQ(KORAGroupSet("ftp1", copy), 0);
	KORAGroupFree(copy);
	EXPECT_EQ(LineOf("/etc/group", "ftp"), "ftp:x:1100:alice,bob");
	EXPECT_EQ(LineOf("/etc/group", "ftp1"), "ftp1:x:1100:alice");
}

// A password database that cannot be read is no answer: the step fails rather than
// take "ftp" for absent, and no system line goes in.
TEST(FtpAccountsStep, UnreadablePasswordDatabaseFailsTheStep) {
	WriteAccounts({{"alice", 1026}}, "");
	std::string group = ReadFile("/etc/group");
	LinkToUnreadable("/etc/passwd");
	ClearSyslog();
	EXPECT_EQ(RunFtpStep(), -1);
	EXPECT_TRUE(SyslogContains("Failed to look up user [ftp], errno=(5)"));
	EXPECT_TRUE(SyslogContains("Failed to add ftp user/group."));
	EXPECT_EQ(ReadFile("/etc/group"), group);
	EXPECT_EQ(ReadFile("/etc/shadow").find("ftp"), std::string::npos);
}

// ---- Whole runs ----------------------------------------------------------------------

constexpr const char *kPackage = "/volume1/upd@te";

// An installed system of build 229 (which asks for the FTP accounts step, among
// others) on a small flash with contents of its own, a package whose kernel image
// is one erase block too large (three partitions are rewritten), and `accounts`.
void StageBuild229(const std::vector<Account> &accounts, const std::string &groups) {
	StageInstalledSystem(Edition::kStandard);
	WriteFile("/etc.defaults/VERSION",
	          "majorversion=\"2\"\nminorversion=\"2\"\nbuildphase=\"GM\"\nbuildnumber=\"229\"\n");
	BuildDevices(WithContents(TinyStandardFlash()));
	StagePackage(kPackage, {{"zImage", ImageBytes(0x6800, 21)}, {"rd.bin", ImageBytes(0x2C00, 22)}});
	WriteAccounts(accounts, groups);
}

// A regular user and a regular group ftp: both copied to ftp1 (the user with ftp's
// hashes, the group with its gid), both events in the system's event log, and no
// system ftp line, since ftp still names the regular ones.
TEST(FtpAccountsRun, RegularFtpUserAndGroupCopied) {
	StageBuild229({{"ftp", 1030}, {"alice", 1026}}, "ftp:x:1100:alice\n");
	std::set<std::string> reports_before = CheckerReport();
	RunResult r = RunPackage(kPackage, 100);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
	std::vector<std::string> shadow = Fields(LineOf("/etc/shadow", "ftp1"));
	ASSERT_GE(shadow.size(), 2u);
	EXPECT_EQ(shadow[1], kFtpHash);
	std::vector<std::string> smb = Fields(LineOf("/usr/kora/etc/private/smbpasswd", "ftp1"));
	ASSERT_GE(smb.size(), 4u);
	EXPECT_EQ(smb[2] + ":" + smb[3], std::string(kFtpLm) + ":" + kFtpNt);
	EXPECT_EQ(LineOf("/etc/group", "ftp1"), "ftp1:x:1100:alice");
	EXPECT_EQ(LineOf("/etc/group", "ftp"), "ftp:x:1100:alice");
	EXPECT_EQ(Fields(LineOf("/etc/passwd", "ftp"))[2], "1030");
	EXPECT_EQ(Events(), (std::vector<std::string>{"0x11800602 ftp ftp1", "0x11800E02 ftp ftp1"}));
	for (const char *path : {"/etc/passwd", "/etc/shadow", "/etc/group"})
		EXPECT_EQ(ReadFile(path).find("Anonymous FTP User:/nonexist:/sbin/nologin\nftp"), std::string::npos);
	EXPECT_EQ(ReadFile("/etc/passwd").find("ftp:x:21:"), std::string::npos);
	EXPECT_EQ(ReadFile("/etc/shadow").find("ftp:*:"), std::string::npos);
	EXPECT_EQ(ReadFile("/etc/group").find("ftp:x:21:"), std::string::npos);
	EXPECT_EQ(NewReports(reports_before, CheckerReport()), std::vector<std::string>{});
}

// An older system without /etc/korauser.conf (the file the update writes) and a
// regular FTP: every account call works from the files there, FTP keeps its name
// and its uid for every lookup, its copy ftp1 gets its hashes, no system ftp account
// goes in beside it, and the run succeeds with the settings file written.
TEST(FtpAccountsRun, NoUserSettingsFileAndACapitalFtp) {
	StageBuild229({{"FTP", 1030}, {"alice", 1026}}, "");
	ASSERT_EQ(unlink("/etc/korauser.conf"), 0);
	RunResult r = RunPackage(kPackage, 100);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
	EXPECT_FALSE(SyslogContains("Create /etc/korauser failed."));
	KORAUSER *user = nullptr;
	ASSERT_EQ(KORAUserGet("FTP", &user), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(user->uid, 1030);
	EXPECT_STREQ(user->szName, "FTP");
	ASSERT_EQ(KORAUserGet("ftp1", &user), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(user->szPasswd, std::string(kFtpHash));
	KORAUserFree(user);
	EXPECT_EQ(ReadFile("/etc/passwd").find("ftp:x:21:"), std::string::npos);
	EXPECT_NE(LineOf("/etc/korauser.conf", "ftp1"), "");
	EXPECT_EQ(Events(), (std::vector<std::string>{"0x11800E02 FTP ftp1"}));
}

// Neither account: the FTP lines go on top of their files in their order; the mail
// service's lines, added later in the migration, above them.
TEST(FtpAccountsRun, SystemLinesOnTop) {
	StageBuild229({{"alice", 1026}}, "");
	std::set<std::string> reports_before = CheckerReport();
	RunResult r = RunPackage(kPackage, 100);
	EXPECT_EQ(r.status, 0) << r.err;
	ExpectOnTop("/etc/group", {"dovecot:x:143:dovecot", "maildrop:x:126:", "postfix:x:125:postfix",
	                           kGroupLine, "#$_@GID__INDEX@_$65536$", "root:x:0:"});
	ExpectOnTop("/etc/passwd", {"dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin",
	                            "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin", kFtpPasswd,
	                            kAnonPasswd, "root:x:0:0:root:/root:/bin/sh"});
	ExpectOnTop("/etc/shadow", {"dovecot:*:10933:0:99999:7:::", "postfix:*:10933:0:99999:7:::",
	                            kFtpShadow, kAnonShadow, "root:*:10933:0:99999:7:::"});
	EXPECT_EQ(Events(), std::vector<std::string>{});
	EXPECT_EQ(NewReports(reports_before, CheckerReport()), std::vector<std::string>{});
}

// No number left for the regular ftp's copy: the migration fails, the run ends with
// 17 and the flash is back as it was, byte for byte.
TEST(FtpAccountsRun, NoFreeNumberRollsTheFlashBack) {
	StageBuild229(FtpAndNumbered("ftp", 127), "");
	std::string chip = ReadChip();
	RunResult r = RunPackage(kPackage, 100);
	EXPECT_EQ(r.status, 17);
	EXPECT_EQ(ReadProgress(), Line("C:-17:"));
	EXPECT_FALSE(DeviceLogLines(" write ").empty());  // the flash had been written
	EXPECT_EQ(ReadChip(), chip);
	EXPECT_TRUE(SyslogContains("Failed to add ftp user/group."));
	EXPECT_EQ(Events(), std::vector<std::string>{});
}

}  // namespace
