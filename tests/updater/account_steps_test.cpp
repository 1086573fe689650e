// The account steps of the configuration migration, called on fixture account files
// with their migration flags set by hand: the home folders in /etc/passwd, the user
// settings file /etc/korauser.conf and the mail service's accounts, each with the
// faults that must leave the old files whole.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "context/update_state.h"
#include "migrate/config/config_steps.h"
#include "kora/lock.h"
#include "stages.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/flash.hpp"
#include "updater/flash_fixture.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

void ResetFlags() {
	int partitions = gUpdateState.nPartitions;
	gUpdateState = UPDATESTATE{};
	gUpdateState.nPartitions = partitions;
}

// Runs the configuration migration with only `flag` of the account steps raised.
int RunStep(int UPDATESTATE::*flag) {
	ResetFlags();
	gUpdateState.*flag = 1;
	return UPDTUpdateConfig();
}

mode_t ModeOf(const std::string &path) {
	struct stat st {};
	return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Shadow's checkers find nothing wrong with the account files.
void ExpectCheckersContent() {
	for (const std::vector<std::string> &args : {std::vector<std::string>{"/usr/sbin/pwck", "-r", "/etc/passwd", "/etc/shadow"},
	                                             std::vector<std::string>{"/usr/sbin/grpck", "-r", "/etc/group"}}) {
		RunResult check = kora::test::Run(args[0], {args.begin() + 1, args.end()});
		EXPECT_EQ(check.status, 0) << args[0] << "\n" << check.out << check.err;
	}
}

// ---- Home folders in /etc/passwd ------------------------------------------------

const std::string kLongGecos(5000, 'g');

std::string PasswdBefore() {
	return "root:x:0:0:root:/root:/bin/sh\n"
	       "www:x:500:500:web server:/var/www:/bin/false\n"
	       "admin:x:1024:100:System default user:/home/admin:/bin/sh\n"
	       "guest:x:1025:100:Guest:/nonexist:/bin/false\n"
	       "alice:x:1026:100:Alice:/volume1/alice:/bin/sh\n"
	       "CORP\\bob:x:1500:100::/home/bob:/bin/sh\n"
	       "long:x:1027:100:" + kLongGecos + ":/old/long:/bin/sh\n"
	       "carol:x:3000:100::/var/services/homes/carol:/bin/false\n";
}

std::string PasswdAfter() {
	return "root:x:0:0:root:/root:/bin/sh\n"
	       "www:x:500:500:web server:/var/www:/bin/false\n"
	       "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
	       "guest:x:1025:100:Guest:/nonexist:/bin/false\n"
	       "alice:x:1026:100:Alice:/var/services/homes/alice:/bin/sh\n"
	       "long:x:1027:100:" + kLongGecos + ":/var/services/homes/long:/bin/sh\n"
	       "carol:x:3000:100::/var/services/homes/carol:/bin/false\n";
}

// Regular accounts (uid 1024, above 1025) get their home under
// /var/services/homes; the guest and system accounts keep theirs; a domain account
// goes; an entry over the first buffer (a 5,000-byte description) is kept whole.
TEST(AccountSteps, PasswdHomesRewritten) {
	WriteFile("/etc/passwd", PasswdBefore(), 0600);
	EXPECT_EQ(RunStep(&UPDATESTATE::fPasswdHomes), 0);
	EXPECT_EQ(ReadFile("/etc/passwd"), PasswdAfter());
	EXPECT_EQ(ModeOf("/etc/passwd"), 0644u);
	EXPECT_TRUE(TempFilesOf("/etc", "passwd").empty());
	// A second run changes nothing.
	EXPECT_EQ(RunStep(&UPDATESTATE::fPasswdHomes), 0);
	EXPECT_EQ(ReadFile("/etc/passwd"), PasswdAfter());
}

// The rewrite holds the password lock: while another process holds it (a setter
// writing the account files), /etc/passwd stays as it is; the rewrite follows once
// the lock is free.
TEST(AccountSteps, PasswdHomesWaitForThePasswordLock) {
	WriteFile("/etc/passwd", PasswdBefore(), 0600);
	int ready[2], report[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(report), 0);
	pid_t holder = fork();
	ASSERT_GE(holder, 0);
	if (holder == 0) {
		char held = ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, KLIB_LOCK_TIMEOUT) == 0 ? 'h' : 'x';
		(void)!write(ready[1], &held, 1);
		usleep(500 * 1000);
		char same = ReadFile("/etc/passwd") == PasswdBefore() ? 's' : 'c';
		(void)!write(report[1], &same, 1);
		_exit(KLIBFileUnlock(LOCK_PW) == 0 ? 0 : 1);
	}
	char held = 0, same = 0;
	ASSERT_EQ(read(ready[0], &held, 1), 1);
	ASSERT_EQ(held, 'h');
	EXPECT_EQ(RunStep(&UPDATESTATE::fPasswdHomes), 0);
	ASSERT_EQ(read(report[0], &same, 1), 1);
	EXPECT_EQ(same, 's') << "the rewrite ran while the lock was held";
	int status = -1;
	ASSERT_EQ(waitpid(holder, &status, 0), holder);
	EXPECT_EQ(status, 0);
	EXPECT_EQ(ReadFile("/etc/passwd"), PasswdAfter());
}

// A walk that cannot read the database, a rename that fails and a directory where
// no new file can be made: /etc/passwd stays as it was, no temporary file is left,
// and the failure is logged without failing the migration.
struct PasswdFault {
	std::string name;
	void (*fault)();
	const char *message;
};
void PrintTo(const PasswdFault &c, std::ostream *os) { *os << c.name; }

class PasswdKept : public testing::TestWithParam<PasswdFault> {};

TEST_P(PasswdKept, WhenTheRewriteFails) {
	const PasswdFault &c = GetParam();
	WriteFile("/etc/passwd", PasswdBefore());
	c.fault();
	std::string before = ReadFile("/etc/passwd");
	ClearSyslog();
	EXPECT_EQ(RunStep(&UPDATESTATE::fPasswdHomes), 0);
	EXPECT_EQ(ReadFile("/etc/passwd"), before);
	EXPECT_TRUE(TempFilesOf("/etc", "passwd").empty());
	EXPECT_TRUE(SyslogContains(c.message)) << c.message;
	EXPECT_TRUE(SyslogContains("Rewrite /etc/passwd user home failed."));
}

INSTANTIATE_TEST_SUITE_P(
    AccountSteps, PasswdKept,
    testing::Values(PasswdFault{"Unreadable", [] { LinkToUnreadable("/etc/passwd"); },
                                "getpwent_r failed. errno:5, message:Input/output error"},
                    PasswdFault{"RenameFails", [] { MakeRenameBusy("/etc/passwd", PasswdBefore()); },
                                "rename passwd failed. errno:16"},
                    PasswdFault{"ReadOnlyEtc", [] { MakeReadOnly("/etc"); },
                                "mkstemp passwd tmpfile failed. errno:30"}),
    CaseName());

// ---- /etc/korauser.conf -------------------------------------------------------------

const std::string kLongMail(1100, 'm');  // over the 1,024 bytes an address may have

// Local users admin (1024), guest (1025), alice, bob, carol and long, a domain user,
// and the old settings lines.
void WriteUsers(const std::string &download_enabled) {
	const char *names[] = {"admin", "guest", "alice", "bob", "carol", "long"};
	std::string passwd, shadow, smb;
	for (int i = 0; i < 6; ++i) {
		std::string name = names[i];
		int uid = 1024 + i;
		passwd += name + ":x:" + std::to_string(uid) + ":100::/var/services/homes/" + name + ":/bin/sh\n";
		shadow += FixtureShadowLine(name);
		smb += FixtureSmbLine(name, uid);
		std::filesystem::create_directories("/var/services/homes/" + name);
	}
	WriteFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n" + passwd);
	WriteFile("/etc/shadow", FixtureShadowLine("root") + shadow, 0600);
	WriteFile("/usr/kora/etc/private/smbpasswd", smb, 0600);
	WriteFile("/etc/group", "root:x:0:\nusers:x:100:\n");
	WriteFile("/etc/korauser.conf", "admin:31:\nalice:1:old@example.com\n", 0600);
	WriteFile("/usr/kora/etc/smb.conf", "[global]\nworkgroup = CORP\nsecurity = user\n");
	std::string settings = "runsamba=\"no\"\ncodepage=\"enu\"\n";
	if (!download_enabled.empty())
		settings += "download_enabled=\"" + download_enabled + "\"\n";
	WriteFile("/etc/korainfo.conf", settings);
	WriteFile("/etc/mail", "# mail addresses\n"
	                       "alice = alice@example.com\n"
	                       "bob=\n"
	                       "long=" + kLongMail + "\n"
	                       "admin=admin@example.com\n"
	                       "ALICE=other@example.com\n");
}

struct UserConfCase {
	std::string name;
	std::string download_enabled;  // "": no key
	int privilege;
};
void PrintTo(const UserConfCase &c, std::ostream *os) { *os << c.name; }

class UserConf : public testing::TestWithParam<UserConfCase> {};

// One line per user above the guest, in list order: the privilege mask 11 only
// for "yes"; the address of the user's key in /etc/mail, empty without one (an
// empty value, a missing key, an address that does not fit), the line ending with
// its second colon all the same.
TEST_P(UserConf, WrittenAfresh) {
	WriteUsers(GetParam().download_enabled);
	ClearSyslog();
	EXPECT_EQ(RunStep(&UPDATESTATE::fUserConf), 0);
	std::string mask = std::to_string(GetParam().privilege);
	EXPECT_EQ(ReadFile("/etc/korauser.conf"), "alice:" + mask + ":alice@example.com\n" +
	                                              "bob:" + mask + ":\n" +
	                                              "carol:" + mask + ":\n" +
	                                              "long:" + mask + ":\n");
	EXPECT_EQ(ModeOf("/etc/korauser.conf"), 0644u);
	EXPECT_TRUE(SyslogContains("KLIBFileGetKeyValue failed. koraerr=[0x0100]"));  // long's address
	EXPECT_FALSE(SyslogContains("Create /etc/korauser failed."));
}

INSTANTIATE_TEST_SUITE_P(AccountSteps, UserConf,
                         testing::Values(UserConfCase{"Yes", "yes", 11},
                                         UserConfCase{"CapitalYes", "Yes", 3},
                                         UserConfCase{"No", "no", 3},
                                         UserConfCase{"NoKey", "", 3}),
                         CaseName());

// Without /etc/mail every address is empty, and the read failure is logged once.
TEST(AccountSteps, UserConfWithoutMailFile) {
	WriteUsers("yes");
	unlink("/etc/mail");
	ClearSyslog();
	EXPECT_EQ(RunStep(&UPDATESTATE::fUserConf), 0);
	EXPECT_EQ(ReadFile("/etc/korauser.conf"), "alice:11:\nbob:11:\ncarol:11:\nlong:11:\n");
	int failures = 0;
	for (const std::string &message : SyslogMessages())
		failures += message.find("KLIBFileGetKeyValue failed. koraerr=[0x0900]") != std::string::npos;
	EXPECT_EQ(failures, 1);
}

// A user list that cannot be had (the user cache cannot be built) or a new file that
// cannot be put in place: the old /etc/korauser.conf stays, every line of it.
struct UserConfFault {
	std::string name;
	void (*fault)();
	const char *message;
};
void PrintTo(const UserConfFault &c, std::ostream *os) { *os << c.name; }

class UserConfKept : public testing::TestWithParam<UserConfFault> {};

TEST_P(UserConfKept, WhenTheRewriteFails) {
	WriteUsers("yes");
	GetParam().fault();
	std::string before = ReadFile("/etc/korauser.conf");
	ClearSyslog();
	EXPECT_EQ(RunStep(&UPDATESTATE::fUserConf), 0);
	EXPECT_EQ(ReadFile("/etc/korauser.conf"), before);
	EXPECT_TRUE(TempFilesOf("/etc", "korauser.conf").empty());
	EXPECT_TRUE(SyslogContains(GetParam().message)) << GetParam().message;
	EXPECT_TRUE(SyslogContains("Create /etc/korauser failed."));
}

INSTANTIATE_TEST_SUITE_P(
    AccountSteps, UserConfKept,
    testing::Values(
        UserConfFault{"NoUserList",
                      [] {
	                      std::filesystem::remove("/etc/shadow");
	                      WriteFile("/etc/shadow/keep", "");
                      },
                      "KORALocalUserInfoEnum failed. koraerr=[0x0900]"},
        UserConfFault{"RenameFails",
                      [] { MakeRenameBusy("/etc/korauser.conf", ReadFile("/etc/korauser.conf")); },
                      "write /etc/korauser.conf failed. errno:16"}),
    CaseName());

// ---- The mail service's accounts ----------------------------------------------------

struct MailCase {
	std::string name;
	std::string group, passwd, shadow;              // before
	std::string group_after, passwd_after, shadow_after;
};
void PrintTo(const MailCase &c, std::ostream *os) { *os << c.name; }

const char *const kRootGroup = "root:x:0:\nusers:x:100:\n";
const char *const kRootPasswd = "root:x:0:0:root:/root:/bin/sh\n";
const char *const kRootShadow = "root:*:10933:0:99999:7:::\n";

class MailUsers : public testing::TestWithParam<MailCase> {};

// The missing groups postfix, maildrop and dovecot, then the missing users postfix
// and dovecot (passwd line, then shadow line), each at the top of its file; what
// exists stays alone; a missing file is made holding its lines. Shadow's checkers
// find nothing wrong with the result.
TEST_P(MailUsers, MissingAccountsAdded) {
	const MailCase &c = GetParam();
	WriteFile("/etc/group", c.group);
	WriteFile("/etc/passwd", c.passwd);
	if (!c.shadow.empty())
		WriteFile("/etc/shadow", c.shadow, 0600);
	EXPECT_EQ(RunStep(&UPDATESTATE::fMailUsers), 0);
	EXPECT_EQ(ReadFile("/etc/group"), c.group_after);
	EXPECT_EQ(ReadFile("/etc/passwd"), c.passwd_after);
	EXPECT_EQ(ReadFile("/etc/shadow"), c.shadow_after);
	ExpectCheckersContent();
}

INSTANTIATE_TEST_SUITE_P(
    AccountSteps, MailUsers,
    testing::Values(
        MailCase{"NoneThere", kRootGroup, kRootPasswd, kRootShadow,
                 std::string("dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\n") + kRootGroup,
                 std::string("dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n"
                             "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n") + kRootPasswd,
                 std::string("dovecot:*:10933:0:99999:7:::\npostfix:*:10933:0:99999:7:::\n") + kRootShadow},
        MailCase{"SomeThere", std::string(kRootGroup) + "maildrop:x:126:\n",
                 std::string(kRootPasswd) + "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n",
                 std::string(kRootShadow) + "postfix:*:10933:0:99999:7:::\n",
                 std::string("dovecot:x:143:dovecot\npostfix:x:125:postfix\n") + kRootGroup + "maildrop:x:126:\n",
                 std::string("dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n") + kRootPasswd +
                     "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n",
                 std::string("dovecot:*:10933:0:99999:7:::\n") + kRootShadow + "postfix:*:10933:0:99999:7:::\n"},
        MailCase{"AllThere",
                 std::string(kRootGroup) + "postfix:x:125:postfix\nmaildrop:x:126:\ndovecot:x:143:dovecot\n",
                 std::string(kRootPasswd) + "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n"
                                            "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n",
                 std::string(kRootShadow) + "postfix:*:10933:0:99999:7:::\ndovecot:*:10933:0:99999:7:::\n",
                 std::string(kRootGroup) + "postfix:x:125:postfix\nmaildrop:x:126:\ndovecot:x:143:dovecot\n",
                 std::string(kRootPasswd) + "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n"
                                            "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n",
                 std::string(kRootShadow) + "postfix:*:10933:0:99999:7:::\ndovecot:*:10933:0:99999:7:::\n"}),
    CaseName());

// The first line that cannot be added ends the step: it is logged with its file,
// nothing after it is added, and the migration goes on (the failure does not count).
TEST(AccountSteps, MailUsersStopAtTheFirstLineNotAdded) {
	WriteFile("/etc/group", kRootGroup);
	WriteFile("/etc/passwd", kRootPasswd);
	std::filesystem::remove("/etc/shadow");
	WriteFile("/etc/shadow/keep", "");  // a directory: no line goes in
	ClearSyslog();
	EXPECT_EQ(RunStep(&UPDATESTATE::fMailUsers), 0);
	EXPECT_TRUE(SyslogContains("Failed to KLIBFileAddLine in to /etc/shadow."));
	EXPECT_TRUE(SyslogContains("Create mailnest users failed."));
	EXPECT_EQ(ReadFile("/etc/passwd"),
	          std::string("postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n") + kRootPasswd);
}

// ---- Whole runs ----------------------------------------------------------------------

constexpr const char *kPackage = "/volume1/upd@te";

// An update from installed build 700 on RedBoot flash: the home folders, the user
// settings file and the mail accounts are migrated, and the run ends with success.
TEST(AccountRun, InstalledBuild700) {
	StageInstalled(VersionText("2", "700"));
	WriteFile(std::string(kPackage) + "/VERSION", VersionText("2", "1000", kModel, "99000"));
	WriteFile(std::string(kPackage) + "/hda1.tgz", "new system files");
	StageDisk(220000);
	BuildDevices(StandardFlash());
	WriteUsers("yes");
	WriteFile("/etc/group", kRootGroup);
	std::string passwd = ReadFile("/etc/passwd");
	RunResult r = RunPackage(kPackage, 100);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
	EXPECT_EQ(ReadFile("/etc/korauser.conf"),
	          "alice:11:alice@example.com\nbob:11:\ncarol:11:\nlong:11:\n");
	EXPECT_EQ(ReadFile("/etc/group"),
	          std::string("dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\n") + kRootGroup);
	EXPECT_EQ(ReadFile("/etc/passwd"), "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n"
	                                   "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n" +
	                                       passwd);
	ExpectCheckersContent();
}

}  // namespace
