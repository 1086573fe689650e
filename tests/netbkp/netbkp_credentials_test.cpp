// Tests of the network-backup credentials: users added, renamed and removed in the
// "auth users" line and the secrets file, each change between a "stop" and a
// "start" of the start script (the recording program), also when it fails; the
// secrets file's mode and owner; reading a secret back; the built-in rsync
// accounts and the one-way password form.
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/settings_file.hpp"
#include "kora/error.h"
#include "kora/netbkp.h"
#include "lock/lock_table.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/recorder.hpp"

using namespace kora::test;

namespace {

constexpr char kConf[] = "/etc/rsyncd.conf";
constexpr char kSecrets[] = "/etc/rsyncd.secrets";
constexpr char kScript[] = "/usr/kora/etc/rc.d/S84rsyncd.sh";
constexpr char kConfHead[] = "uid = root\n# auth users = nobody\n";
constexpr char kConfTail[] = "secrets file = /etc/rsyncd.secrets\n[backup]\npath = /volume1\n";

std::string Conf(const std::string &auth_line) { return kConfHead + auth_line + "\n" + kConfTail; }

struct CredentialCase {
	const char *name;
	const char *auth_line;     // the "auth users" line of rsyncd.conf
	const char *secrets;       // NULL: no secrets file
	int op;
	const char *old_name;
	const char *new_name;
	const char *secret;
	int result;
	const char *auth_after;    // the line afterwards
	const char *secrets_after; // NULL: no secrets file
	bool daemon_stopped;       // the script ran "stop" and then "start"
	int code = 0;              // recorded code (when the result is -1)
	const char *message = nullptr;
};

// A line of 124 characters: one more name passes 127.
const std::string kLongAuth = "auth users = root,alice," + std::string(100, 'u');
// A line of 131 characters: too long to be read.
const std::string kUnreadableAuth = kLongAuth + ",abcdef";
const std::string kLongSecret(3086, 's');  // "bob:" and these: 3090 characters

const CredentialCase kCases[] = {
    {"AddBob", "auth users = root,alice", "root:R\nalice:A\n", NETBKP_OP_ADD, nullptr, "bob", "S",
     0, "auth users = root,alice,bob", "root:R\nalice:A\nbob:S\n", true},
    {"AddBobAgain", "auth users = root,alice,bob", "bob:S\n", NETBKP_OP_ADD, nullptr, "BOB", "T", 0,
     "auth users = root,alice,bob", "bob:S\nBOB:T\n", true},
    // A user who has a secret already gets the new one in place of the old line: a
    // second line of the name would never be read.
    {"AddUserWithASecretReplacesIt", "auth users = root,alice,bob", "alice:A\nbob:S\nroot:R\n", NETBKP_OP_ADD,
     nullptr, "bob", "T", 0, "auth users = root,alice,bob", "alice:A\nbob:T\nroot:R\n", true},
    {"AddAdminWithASecretReplacesRoots", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "admin", "X", 0,
     "auth users = root", "root:X\n", true},
    {"RenameAliceToCarol", "auth users = root,alice,bob", "alice:A\nbob:B\n", NETBKP_OP_RENAME,
     "alice", "carol", "C", 0, "auth users = root,carol,bob", "carol:C\nbob:B\n", true},
    {"RenameUnlistedUser", "auth users = root,alice", "alice:A\n", NETBKP_OP_RENAME, "dave", "erin",
     "E", 0, "auth users = root,alice,erin", "alice:A\nerin:E\n", true},
    {"RemoveOnlyUser", "auth users = alice", "root:R\nalice:A\nalice:B\n", NETBKP_OP_DELETE,
     "alice", nullptr, nullptr, 0, "auth users =", "root:R\n", true},
    {"RemoveUnlistedUser", "auth users = root,alice", "alice:A\n", NETBKP_OP_DELETE, "dave",
     nullptr, nullptr, 0, "auth users = root,alice", "alice:A\n", true, 0,
     "SzKLIBSzListRemove() failed!! szOldName=dave"},
    {"AddToEmptyList", "auth users =", "", NETBKP_OP_ADD, nullptr, "bob", "S", 0,
     "auth users = bob", "bob:S\n", true},
    {"AdminIsWrittenAsRoot", "auth users = alice", "alice:A\n", NETBKP_OP_ADD, nullptr, "admin",
     "X", 0, "auth users = alice,root", "alice:A\nroot:X\n", true},
    // admin is root in any case: "Admin" is no user of its own.
    {"AdminInAnyCaseIsRoot", "auth users = root", "root:R\n", NETBKP_OP_RENAME, "admin", "Admin", "R", 0,
     "auth users = root", "root:R\n", true},
    {"NullSecretRefusedBeforeStop", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "bob",
     nullptr, -1, "auth users = root", "root:R\n", false, 0, "bad parameters"},
    {"LineBreakRefusedBeforeStop", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr,
     "bob\nroot", "S", -1, "auth users = root", "root:R\n", false, 0, "bad parameters"},
    {"AddCreatesMissingSecrets", "auth users = root", nullptr, NETBKP_OP_ADD, nullptr, "bob", "S",
     0, "auth users = root,bob", "bob:S\n", true},
    {"RemoveWithMissingSecretsStartsTheDaemon", "auth users = root,alice", nullptr,
     NETBKP_OP_DELETE, "alice", nullptr, nullptr, -1, "auth users = root", nullptr, true,
     KLIB_ERR_STAT, "stat(/etc/rsyncd.secrets) failed!"},
    {"AuthLineOver127Refused", kLongAuth.c_str(), "root:R\n", NETBKP_OP_ADD,
     nullptr, "a-fairly-long-user-name", "S", -1, nullptr, "root:R\n", true,
     KLIB_ERR_BUFFER_TOO_SMALL, "auth users line would be"},
    {"SecretsLineOver3089Refused", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr,
     "bob", kLongSecret.c_str(), -1, "auth users = root", "root:R\n", true,
     KLIB_ERR_BUFFER_TOO_SMALL, "secrets line of bob would be"},
    {"UnreadableAuthLineStartsTheDaemon", kUnreadableAuth.c_str(), "root:R\n",
     NETBKP_OP_ADD, nullptr, "x", "S", -1, nullptr, "root:R\n", true, KLIB_ERR_BUFFER_TOO_SMALL,
     "KLIBFileGetLine(szStrFile=[/etc/rsyncd.conf], szKey=[auth users]) failed"},
    // A name the daemon cannot read back as this one user: refused with 0x0D00
    // before the daemon is stopped or anything written.
    {"BlankInNameRefused", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "mary ann", "S",
     -1, "auth users = root", "root:R\n", false, KLIB_ERR_BAD_PARAMETER, "cannot be one user"},
    {"CommaInNameRefused", "auth users = root", "root:R\n", NETBKP_OP_RENAME, "root", "eve,bob",
     "S", -1, "auth users = root", "root:R\n", false, KLIB_ERR_BAD_PARAMETER, "cannot be one user"},
    {"ColonInNameRefused", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "carl:x", "S",
     -1, "auth users = root", "root:R\n", false, KLIB_ERR_BAD_PARAMETER, "cannot be one user"},
    {"PatternRefused", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "dav*", "S", -1,
     "auth users = root", "root:R\n", false, KLIB_ERR_BAD_PARAMETER, "cannot be one user"},
    {"ControlCharacterRefused", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr,
     "tab\tuser", "S", -1, "auth users = root", "root:R\n", false, KLIB_ERR_BAD_PARAMETER,
     "cannot be one user"},
    {"GroupRefused", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "@staff", "S", -1,
     "auth users = root", "root:R\n", false, KLIB_ERR_BAD_PARAMETER, "cannot be one user"},
    {"CommentLineRefused", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "#x", "S", -1,
     "auth users = root", "root:R\n", false, KLIB_ERR_BAD_PARAMETER, "cannot be one user"},
    // An old entry of such a name (written by an older build) can still be removed.
    {"OddOldNameRemoved", "auth users = root,mary ann", "root:R\nmary ann:S\n", NETBKP_OP_DELETE,
     "mary ann", nullptr, nullptr, 0, "auth users = root", "root:R\n", true},
    // A secrets file readable by others is made root's 0640 before the secret goes in.
    {"ReadableSecretsMadePrivate", "auth users = root", "root:R\n", NETBKP_OP_ADD, nullptr, "bob",
     "S", 0, "auth users = root,bob", "root:R\nbob:S\n", true},
};

void PrintTo(const CredentialCase &c, std::ostream *out) { *out << c.name; }
std::string CaseName(const testing::TestParamInfo<CredentialCase> &info) { return info.param.name; }

std::vector<std::vector<std::string>> StopAndStart() {
	return {{kScript, "stop"}, {kScript, "start"}};
}

void ExpectSecretsAccess() {
	struct stat st = {};
	ASSERT_EQ(stat(kSecrets, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(st.st_gid, 25u);
}

class Credentials : public testing::TestWithParam<CredentialCase> {};

TEST_P(Credentials, Change) {
	const CredentialCase &c = GetParam();
	InstallRecorder(kScript);
	const std::string conf = Conf(c.auth_line);
	WriteFile(kConf, conf);
	if (c.secrets != nullptr)
		WriteFile(kSecrets, c.secrets, std::string(c.name) == "ReadableSecretsMadePrivate" ? 0644 : 0600);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetBackupSetServerPasswd(c.old_name, c.new_name, c.secret, c.op), c.result);
	if (c.result == -1 && c.code != 0) {
		EXPECT_EQ(KLIBErrorGet(), c.code);
	}
	if (c.message != nullptr) {
		EXPECT_TRUE(SyslogContains(c.message)) << c.message;
	}
	EXPECT_EQ(RecordedArgv(), c.daemon_stopped ? StopAndStart() : decltype(StopAndStart()){});
	EXPECT_EQ(ReadFile(kConf), c.auth_after != nullptr ? Conf(c.auth_after) : conf);
	if (c.secrets_after == nullptr) {
		EXPECT_FALSE(FileExists(kSecrets));
		return;
	}
	EXPECT_EQ(ReadFile(kSecrets), c.secrets_after);
	if (c.result == 0 && c.op != NETBKP_OP_DELETE)
		ExpectSecretsAccess();
}

INSTANTIATE_TEST_SUITE_P(Cases, Credentials, testing::ValuesIn(kCases), CaseName);

// Four processes each add four users of their own and then change each one's
// secret: all sixteen users stand in both files afterwards, with their new secrets.
TEST(CredentialsWriters, FourProcessesLoseNoUser) {
	constexpr int kWriters = 4, kUsers = 4;
	InstallRecorder(kScript);
	WriteFile(kConf, Conf("auth users = root"));
	WriteFile(kSecrets, "root:R\n", 0600);
	std::vector<pid_t> writers;
	for (int w = 0; w < kWriters; ++w) {
		const pid_t pid = fork();
		if (pid == 0) {
			int failed = 0;
			for (int u = 0; u < kUsers; ++u) {
				const std::string name = "u" + std::to_string(w) + "x" + std::to_string(u);
				failed += KORANetBackupSetServerPasswd(nullptr, name.c_str(), "old", NETBKP_OP_ADD) != 0;
				failed += KORANetBackupSetServerPasswd(name.c_str(), name.c_str(), ("new" + name).c_str(),
				                                       NETBKP_OP_RENAME) != 0;
			}
			_exit(failed == 0 ? 0 : 1);
		}
		writers.push_back(pid);
	}
	for (pid_t pid : writers) {
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	const std::string conf = ReadFile(kConf);
	const std::string secrets = "\n" + ReadFile(kSecrets);
	for (int w = 0; w < kWriters; ++w)
		for (int u = 0; u < kUsers; ++u) {
			const std::string name = "u" + std::to_string(w) + "x" + std::to_string(u);
			EXPECT_NE(conf.find("," + name), std::string::npos) << name;
			EXPECT_NE(secrets.find("\n" + name + ":new" + name + "\n"), std::string::npos) << name;
			EXPECT_EQ(secrets.find("\n" + name + ":old\n"), std::string::npos) << name;
		}
}

// The secrets file is root's 0640 with group 25 whatever the caller's umask, made
// so when it is created and when an existing one had another mode.
TEST(CredentialsMode, SecretsModeUnderUmaskZero) {
	InstallRecorder(kScript);
	for (bool existing : {false, true}) {
		SCOPED_TRACE(existing);
		WriteFile(kConf, Conf("auth users = root"));
		unlink(kSecrets);
		if (existing)
			WriteFile(kSecrets, "root:R\n", 0666);
		const int status = RunInChild([] {
			umask(0);
			return KORANetBackupSetServerPasswd(nullptr, "bob", "S", NETBKP_OP_ADD) == 0 ? 0 : 1;
		});
		ASSERT_EQ(status, 0);
		ExpectSecretsAccess();
	}
}

// The secret lands on a full disk: the change fails, the secrets file is as it was,
// and the daemon runs again.
TEST(CredentialsFailure, FullDiskDuringTheSecretsWrite) {
	InstallRecorder(kScript);
	WriteFile(kConf, Conf("auth users = root,bob"));  // nothing to change there
	const std::string old = std::string(4096 - 8, 'x') + ":secret\n";
	std::string full = FullTmpfsWith("/full", old);
	ASSERT_EQ(symlink(full.c_str(), kSecrets), 0);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetBackupSetServerPasswd(nullptr, "bob", "S", NETBKP_OP_ADD), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_TRUE(SyslogContains("can not add bob's password"));
	EXPECT_EQ(ReadFile(full), old);
	EXPECT_EQ(RecordedArgv(), StopAndStart());
}

TEST(CredentialsRead, SecretOfTheUserAndOfAdmin) {
	WriteFile(kSecrets, "jimbob:J\nroot:R:with:colons\nbob:B\n", 0640);
	char buf[64] = "unchanged";
	EXPECT_EQ(KORANetBackupGetServerPasswd("bob", buf, sizeof buf), 0);
	EXPECT_STREQ(buf, "B");  // not jimbob's
	EXPECT_EQ(KORANetBackupGetServerPasswd("admin", buf, sizeof buf), 0);
	EXPECT_STREQ(buf, "R:with:colons");
	EXPECT_EQ(KORANetBackupGetServerPasswd("root", buf, 4), 0);
	EXPECT_STREQ(buf, "R:w");
	EXPECT_EQ(KORANetBackupGetServerPasswd("Admin", buf, sizeof buf), 0);  // admin in any case is root
	EXPECT_STREQ(buf, "R:with:colons");
	EXPECT_EQ(KORANetBackupGetServerPasswd("nobody", buf, sizeof buf), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_FOUND);
	EXPECT_TRUE(SyslogContains("can not get rsync server password!"));
	EXPECT_EQ(KORANetBackupGetServerPasswd(nullptr, buf, 4), -1);
	EXPECT_EQ(KORANetBackupGetServerPasswd("bob", nullptr, 4), -1);
	EXPECT_EQ(KORANetBackupGetServerPasswd("bob", buf, -1), -1);
}

TEST(CredentialsRead, AdminWrittenAsRootReadsBack) {
	InstallRecorder(kScript);
	WriteFile(kConf, Conf("auth users = alice"));
	ASSERT_EQ(KORANetBackupSetServerPasswd(nullptr, "admin", "qavkLnvD41pUU|c2VjcmV0", NETBKP_OP_ADD), 0);
	char buf[64] = {};
	EXPECT_EQ(KORANetBackupGetServerPasswd("admin", buf, sizeof buf), 0);
	EXPECT_STREQ(buf, "qavkLnvD41pUU|c2VjcmV0");
	ExpectSecretsAccess();
}

TEST(CredentialsDelete, EveryLineOfTheUserGoes) {
	WriteFile(kSecrets, "bob:1\nalice:A\nbob:2\nbobby:3\n", 0640);
	EXPECT_EQ(NetBackupDelSecret("bob"), 0);
	EXPECT_EQ(ReadFile(kSecrets), "alice:A\nbobby:3\n");
	EXPECT_EQ(NetBackupDelSecret("nobody"), 0);
	EXPECT_EQ(NetBackupDelSecret(nullptr), -1);
	unlink(kSecrets);
	EXPECT_EQ(NetBackupDelSecret("bob"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_STAT);
}

// A writer of the rsync daemon's files holds their lock while it rewrites the
// secrets (from its read, with bob still in it, to its rename): a removal of bob made
// meanwhile waits for it and removes bob from the file it leaves, so bob's secret
// never comes back with the other writer's file.
TEST(CredentialsDelete, WaitsForTheWriterHoldingTheLock) {
	WriteFile(kSecrets, "bob:1\nalice:A\n", 0640);
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const pid_t writer = fork();
	if (writer == 0) {
		kora::SettingsLock lock;
		if (!kora::take_change_file_lock(&lock, kConf).ok())
			_exit(2);
		const std::string read = ReadFile(kSecrets);
		(void)!write(ready[1], "x", 1);
		usleep(300 * 1000);
		WriteFile(std::string(kSecrets) + ".new", read + "carol:C\n", 0640);
		_exit(rename((std::string(kSecrets) + ".new").c_str(), kSecrets) == 0 ? 0 : 3);
	}
	close(ready[1]);
	char byte = 0;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	close(ready[0]);
	EXPECT_EQ(NetBackupDelSecret("bob"), 0);
	int status = 0;
	ASSERT_EQ(waitpid(writer, &status, 0), writer);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ(ReadFile(kSecrets), "alice:A\ncarol:C\n");
}

TEST(RsyncUser, BuiltInAccountsInAnyCase) {
	struct Case {
		const char *name;
		int expected;
	};
	const Case cases[] = {{"RSYNC", 1}, {"Admin", 1}, {"root", 1},   {"rsyncuser", 0},
	                      {"adm", 0},   {"", 0},      {nullptr, 0}};
	for (const Case &c : cases)
		EXPECT_EQ(KORANetBackupIsRsyncUser(c.name), c.expected) << (c.name ? c.name : "NULL");
}

TEST(CryptPass, DesFormCutToTheBuffer) {
	char full[32];
	ASSERT_EQ(KORANetBkpCryptPass("secret", full, sizeof full), 0);
	EXPECT_STREQ(full, "qavkLnvD41pUU");  // DES crypt with the salt "qa"
	char five[5] = "XXXX";
	ASSERT_EQ(KORANetBkpCryptPass("secret", five, sizeof five), 0);
	EXPECT_STREQ(five, "qavk");
	EXPECT_EQ(KORANetBkpCryptPass(nullptr, full, 4), -1);
	EXPECT_EQ(KORANetBkpCryptPass("x", nullptr, 4), -1);
	EXPECT_EQ(KORANetBkpCryptPass("x", full, -1), -1);
}

}  // namespace
