// The two FTP conversions of the configuration migration, called on fixture files:
// the "ftp write only" share option in smb.conf (its edge cases, only the option's
// own key converted, owner and mode kept, a full disk that must leave smb.conf
// whole) and the FTP daemon's entries of the deny list moved into the auto-block
// list with the old switch (an empty list, the switch in capitals, other services'
// lines left, an address the list refuses, the settings write made to fail).
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kora/autoblock.h"
#include "kora/file.h"
#include "migrate/config/config_steps.h"
#include "support/appliance.hpp"
#include "support/block_list.hpp"
#include "support/faults.hpp"

using namespace kora::test;

namespace {

constexpr char kSmb[] = "/usr/kora/etc/smb.conf";
constexpr char kDeny[] = "/etc/hosts.deny";
constexpr char kDisabled[] =
    "\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n";

struct WriteOnlyCase {
	const char *name;
	std::string before;
	std::string after;
};

const WriteOnlyCase kWriteOnlyCases[] = {
    {"YesReplacedNoDropped",
     "[global]\n\tworkgroup = W\n[a]\n\tpath=/volume1/a\n\tftp write only = yes\n[b]\n"
     "\tftp write only = no\n\tpath=/volume1/b\n",
     std::string("[global]\n\tworkgroup = W\n[a]\n\tpath=/volume1/a\n") + kDisabled +
         "[b]\n\tpath=/volume1/b\n"},
    // Only the option's own key line is converted: a comment, a share named after
    // the words (and its lines), another key or a value holding them stay as they are.
    {"CommentStays", "# ftp write only: yes, once\n; ftp write only = yes\n[a]\n",
     "# ftp write only: yes, once\n; ftp write only = yes\n[a]\n"},
    {"ShareNamedAfterTheWordsStays",
     "[a]\n\tpath=/volume1/a\n[ftp write only drop]\n\tpath=/volume1/drop\n\tvalid users=bob\n"
     "\tcomment = ftp write only yes\n",
     "[a]\n\tpath=/volume1/a\n[ftp write only drop]\n\tpath=/volume1/drop\n\tvalid users=bob\n"
     "\tcomment = ftp write only yes\n"},
    // The file-sharing service reads keys without regard to case or blanks.
    {"KeyInOtherCaseAndSpacing", "[a]\n\tFTP Write  Only=True\n[b]\n\tftpwriteonly = no\n",
     std::string("[a]\n") + kDisabled + "[b]\n"},
    {"NoOptionSameContent", "[a]\n\tpath=/volume1/a", "[a]\n\tpath=/volume1/a"},
};

void PrintTo(const WriteOnlyCase &c, std::ostream *out) { *out << c.name; }
std::string WriteOnlyName(const testing::TestParamInfo<WriteOnlyCase> &info) {
	return info.param.name;
}

class FtpWriteOnly : public testing::TestWithParam<WriteOnlyCase> {};

TEST_P(FtpWriteOnly, ConvertsTheOption) {
	const WriteOnlyCase &c = GetParam();
	WriteFile(kSmb, c.before, 0640);
	ASSERT_EQ(chown(kSmb, 5, 6), 0);
	struct stat before{};
	ASSERT_EQ(stat(kSmb, &before), 0);
	EXPECT_EQ(ConvertFTPWriteOnlyFlag(), 0);
	EXPECT_EQ(ReadFile(kSmb), c.after);
	struct stat after{};
	ASSERT_EQ(stat(kSmb, &after), 0);
	EXPECT_NE(after.st_ino, before.st_ino);  // rewritten even when nothing changed
	EXPECT_EQ(after.st_mode & 07777, 0640u);
	EXPECT_EQ(after.st_uid, 5u);
	EXPECT_EQ(after.st_gid, 6u);
	EXPECT_TRUE(TempFilesOf("/usr/kora/etc", "smb.conf").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpWriteOnly, testing::ValuesIn(kWriteOnlyCases), WriteOnlyName);

TEST(FtpWriteOnlyFails, MissingFile) {
	std::filesystem::create_directories("/usr/kora/etc");
	EXPECT_EQ(ConvertFTPWriteOnlyFlag(), -1);
	EXPECT_TRUE(SyslogContains("Failed to open /usr/kora/etc/smb.conf (No such file or directory)"));
	EXPECT_FALSE(FileExists(kSmb));
}

// The disk fills up while the new smb.conf is written: smb.conf stays whole.
TEST(FtpWriteOnlyFails, FullDiskLeavesSmbConf) {
	std::string smb;
	for (int i = 0; i < 400; ++i)
		smb += "[share" + std::to_string(i) + "]\n\tpath=/volume1/s\n\tftp write only = yes\n";
	MountTmpfs("/usr/kora/etc", 64);
	WriteFile(kSmb, smb);
	FillUp("/usr/kora/etc");
	EXPECT_EQ(ConvertFTPWriteOnlyFlag(), -1);
	EXPECT_EQ(ReadFile(kSmb), smb);
	EXPECT_TRUE(TempFilesOf("/usr/kora/etc", "smb.conf").empty());
}

std::string Value(const char *key) {
	char value[64] = "";
	return KLIBFileGetKeyValue(SZF_KORA_INFO, key, value, sizeof(value), 0) > 0 ? value : "(none)";
}

std::vector<std::string> Blocked() {
	std::vector<std::string> addresses;
	for (const BlockRecord &r : ReadBlockList())
		addresses.push_back(r.address);
	return addresses;
}

// A text the deny list reads as an address (only its first 31 characters count
// there) that the auto-block list refuses.
const std::string kRefused = "10.0.0." + std::string(24, '0') + "9";

struct DenyCase {
	const char *name;
	std::string deny;
	std::string settings;
	std::string deny_after;
	std::vector<std::string> blocked;
	const char *attempts;   // autoblock_attempts afterwards
	const char *old_switch; // ftpipautodeny afterwards
};

const DenyCase kDenyCases[] = {
    {"EmptyDenyListChangesNothing", "# none\nftpd: ALL\n", "ftpipautodeny=\"yes\"\n",
     "# none\nftpd: ALL\n", {}, "(none)", "yes"},
    {"SwitchInCapitals", "ftpd: 10.0.0.2\nftpd: 10.0.0.1\n", "ftpipautodeny=\"YES\"\n", "",
     {"10.0.0.1", "10.0.0.2"}, "5", "(none)"},
    {"SwitchOffGoesWithoutSettings", "sshd: ALL\nftpd: 10.0.0.1\n", "ftpipautodeny=\"no\"\n",
     "sshd: ALL\n", {"10.0.0.1"}, "(none)", "(none)"},
    // Only the FTP daemon's own lines move; another service's, every service's and
    // a line of the FTP daemon together with another stay, their addresses still
    // denied to those services.
    {"OtherServicesLinesStay",
     "sshd: 10.0.0.7\nALL: 10.0.0.8\n FTPD : 10.0.0.9\nftpd, sshd: 10.0.0.10\n# ftpd: 10.0.0.11\n"
     "ftpd: 10.0.0.7\n",
     "ftpipautodeny=\"yes\"\n",
     "sshd: 10.0.0.7\nALL: 10.0.0.8\nftpd, sshd: 10.0.0.10\n# ftpd: 10.0.0.11\n",
     {"10.0.0.7", "10.0.0.9"}, "5", "(none)"},
    {"RefusedAddressKeepsTheDenyList",
     "ftpd: 10.0.0.1\nftpd: " + kRefused + "\nftpd: 10.0.0.3\n", "ftpipautodeny=\"yes\"\n",
     "ftpd: 10.0.0.1\nftpd: " + kRefused + "\nftpd: 10.0.0.3\n", {"10.0.0.1", "10.0.0.3"}, "5",
     "(none)"},
};

void PrintTo(const DenyCase &c, std::ostream *out) { *out << c.name; }
std::string DenyName(const testing::TestParamInfo<DenyCase> &info) { return info.param.name; }

class FtpDenyList : public testing::TestWithParam<DenyCase> {};

TEST_P(FtpDenyList, MovesIntoTheAutoBlockList) {
	const DenyCase &c = GetParam();
	WriteFile(kDeny, c.deny);
	WriteFile(SZF_KORA_INFO, c.settings);
	EXPECT_EQ(AutoBlockConvertFTPBlockIP(), 0);
	EXPECT_EQ(ReadFile(kDeny), c.deny_after);
	EXPECT_EQ(Blocked(), c.blocked);
	EXPECT_EQ(Value("autoblock_attempts"), c.attempts);
	EXPECT_EQ(Value("ftpipautodeny"), c.old_switch);
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpDenyList, testing::ValuesIn(kDenyCases), DenyName);

TEST(FtpDenyListFails, MissingDenyList) {
	WriteFile(SZF_KORA_INFO, "ftpipautodeny=\"yes\"\n");
	EXPECT_EQ(AutoBlockConvertFTPBlockIP(), -1);
	EXPECT_TRUE(SyslogContains("Failed to get FTP blocked ip list."));
	EXPECT_EQ(Value("ftpipautodeny"), "yes");
}

// Another process that holds `path` shared until the pipe it reads is closed.
pid_t HoldShared(const char *path, int *release) {
	int pipes[2];
	if (pipe(pipes) != 0)
		return -1;
	int ready[2];
	if (pipe(ready) != 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		close(pipes[1]);
		close(ready[0]);
		int fd = open(path, O_RDONLY | O_CREAT, 0600);
		char byte = flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
		if (write(ready[1], &byte, 1) != 1 || read(pipes[0], &byte, 1) < 0)
			_exit(1);
		_exit(0);
	}
	close(pipes[0]);
	close(ready[1]);
	char byte = 'n';
	if (read(ready[0], &byte, 1) != 1 || byte != 'y')
		pid = -1;
	close(ready[0]);
	*release = pipes[1];
	return pid;
}

// The settings cannot be written (another process reads the main settings file
// under its lock all along): the old switch stays, the addresses still move.
TEST(FtpDenyListFails, SettingsNotStoredKeepTheSwitch) {
	WriteFile(kDeny, "ftpd: 10.0.0.1\n");
	WriteFile(SZF_KORA_INFO, "ftpipautodeny=\"yes\"\n");
	std::filesystem::create_directories("/tmp/lock");
	WriteFile("/tmp/lock/lock_korainfo", "", 0600);
	int release = -1;
	const pid_t reader = HoldShared("/tmp/lock/lock_korainfo", &release);
	ASSERT_GT(reader, 0);
	EXPECT_EQ(AutoBlockConvertFTPBlockIP(), 0);
	close(release);
	waitpid(reader, nullptr, 0);
	EXPECT_TRUE(SyslogContains("Failed to set autoblock config."));
	EXPECT_EQ(Value("ftpipautodeny"), "yes");
	EXPECT_EQ(Value("autoblock_attempts"), "(none)");
	EXPECT_EQ(Blocked(), std::vector<std::string>{"10.0.0.1"});
	EXPECT_EQ(ReadFile(kDeny), "");
}

}  // namespace
