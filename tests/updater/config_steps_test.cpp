// The configuration migration after the flash writing, called on fixture files of
// an installed system with the migration flags set by hand: which steps run, which
// failures make it fail, the crontab clean-up, the MTU keys (also when the run
// lowered eth0's MTU), the media package's links and the eventtest key. The bond
// step is shown by the update runs (config_run_test.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kora/file.h"
#include "migrate/config/config_steps.h"
#include "context/run_context.h"
#include "stages.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"

using namespace kora::test;
using kora::updater::current_run;

namespace {

// A path that cannot be removed: a directory that is not empty (unlink: EISDIR).
void MakeUnremovable(const std::string &path) {
	std::filesystem::remove_all(path);
	WriteFile(path + "/keep", "x");
}

void ResetFlags() {
	int partitions = gUpdateState.nPartitions;
	gUpdateState = UPDATESTATE{};
	gUpdateState.nPartitions = partitions;
}

std::string Value(const char *key) {
	char value[64] = "";
	return KLIBFileGetKeyValue(SZF_KORA_INFO, key, value, sizeof(value), 0) > 0 ? value : "(none)";
}

// Every flag off: only the manufacturing settings, the PHP settings and the crontab
// steps run, and a system without those files migrates with 0.
TEST(ConfigSteps, WithoutFlagsOnlyTheStepsOfEveryUpdateRun) {
	ResetFlags();
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	for (const char *path : {"/usr/kora/etc/manutil.conf", "/usr/kora/etc/php.ini", "/etc/profile"})
		WriteFile(path, "x");
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_FALSE(FileExists("/usr/kora/etc/manutil.conf"));
	EXPECT_FALSE(FileExists("/usr/kora/etc/php.ini"));
	EXPECT_TRUE(FileExists("/etc/profile"));
}

// Each removal: done when its flag asks, a path that cannot be removed logged, and
// the migration fails only for the first steps; the steps after it still run.
TEST(ConfigSteps, RemovalsAndWhichFailuresCount) {
	struct Case {
		int UPDATESTATE::*flag;  // nullptr: every update
		const char *path;
		bool counts;
		std::string message;
	} cases[] = {
		{&UPDATESTATE::fRemoveRcAtalk, "/usr/kora/etc/rc.atalk", true,
		 "(UPDTUpdateConfig) Failed to update [/usr/kora/etc/rc.atalk], errno=(21)[Is a directory]"},
		{&UPDATESTATE::fRemovePapdConf, "/usr/kora/etc/papd.conf", true,
		 "(UPDTUpdateConfig) Failed to update [/usr/kora/etc/papd.conf], errno=(21)"},
		{&UPDATESTATE::fRemoveProfile, "/etc/profile", true,
		 "(UPDTUpdateConfig) Failed to remove /etc/profile, errno=(21)[Is a directory]"},
		{&UPDATESTATE::fRemoveJumboFrame, "/usr/kora/etc/rc.d/S78JumboFrame.sh", true,
		 "(UPDTUpdateConfig) Failed to remove /usr/kora/etc/rc.d, errno=(21)"},
		{nullptr, "/usr/kora/etc/manutil.conf", true,
		 "(UPDTUpdateConfig) Failed to update [/usr/kora/etc/manutil.conf], errno=(21)"},
		{nullptr, "/usr/kora/etc/php.ini", false,
		 "(UPDTUpdateConfig) Failed to remove /usr/kora/etc/php.ini, errno=(21)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		for (bool removable : {true, false}) {
			ResetFlags();
			if (c.flag != nullptr)
				gUpdateState.*c.flag = 1;
			gUpdateState.fRemoveEventTest = 1;  // a later step, to show it still runs
			WriteFile(SZF_KORA_INFO, "eventtest=\"1\"\n");
			ClearSyslog();
			if (removable)
				WriteFile(c.path, "old");
			else
				MakeUnremovable(c.path);
			EXPECT_EQ(UPDTUpdateConfig(), !removable && c.counts ? -1 : 0) << removable;
			EXPECT_EQ(FileExists(c.path), !removable);
			EXPECT_EQ(SyslogContains(c.message), !removable) << c.message;
			EXPECT_EQ(ReadFile(SZF_KORA_INFO), "");  // step 20 ran
			std::filesystem::remove_all(c.path);
		}
	}
	// Without its flag a step leaves its file alone.
	ResetFlags();
	WriteFile("/etc/profile", "profile");
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_EQ(ReadFile("/etc/profile"), "profile");
}

TEST(ConfigSteps, WriteableSettingsAreSavedOnTheDataVolume) {
	ResetFlags();
	gUpdateState.fWriteableMigration = 1;
	strcpy(gszVolume, "/volume2");
	WriteFile("/etc/rc", "rc");
	WriteFile("/etc/fstab", "fstab");
	WriteFile("/writeable/configs/net.conf", "net");
	WriteFile("/writeable/logs/messages", "log");
	const mode_t old_mask = umask(0);  // the saved settings are root's alone all the same
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	umask(old_mask);
	EXPECT_FALSE(FileExists("/etc/rc"));
	EXPECT_FALSE(FileExists("/etc/fstab"));
	EXPECT_EQ(ReadFile("/volume2/s@vedconfig/net.conf"), "net");
	EXPECT_EQ(ReadFile("/volume2/s@vedconfig/messages"), "log");
	struct stat saved{};
	ASSERT_EQ(lstat("/volume2/s@vedconfig", &saved), 0);
	EXPECT_EQ(saved.st_mode, S_IFDIR | 0700);
	// Nothing to copy: the copy fails, and that counts.
	std::filesystem::remove_all("/writeable");
	ClearSyslog();
	EXPECT_EQ(UPDTUpdateConfig(), -1);
	EXPECT_TRUE(SyslogContains("(UPDTUpdateConfig) Failed to execute szCmd=[/bin/cp -a "
	                           "/writeable/configs/* /writeable/logs/* /volume2/s@vedconfig], errno="));
}

const char *const kCrontab =
	"SHELL=/bin/sh\n"
	"0 3 * * * root /usr/kora/pgsql/bin/vacuumdb -a\n"
	"30 2 * * 1 root /usr/kora/bin/netbkp run 1\n"
	"0 0 * * * root /bin/rm -f /var/log/*.html\n"
	"15 1 * * * root /usr/kora/bin/koralocalbkp 2\n";
const char *const kCleanCrontab =
	"SHELL=/bin/sh\n"
	"30 2 * * 1 root /usr/kora/bin/netbkp run 1\n"
	"15 1 * * * root /usr/kora/bin/koralocalbkp 2\n";

// The two old jobs leave the crontab; owner and mode stay; a file planted at the old
// temporary name is not touched.
TEST(ConfigSteps, CrontabLosesTheOldJobsOnly) {
	ResetFlags();
	WriteFile("/etc/crontab", kCrontab, 0640);
	ASSERT_EQ(chown("/etc/crontab", 0, 16), 0);
	WriteFile("/etc/victim", "victim\n");
	ASSERT_EQ(symlink("/etc/victim", "/tmp/crontab_tmp"), 0);
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_EQ(ReadFile("/etc/crontab"), kCleanCrontab);
	struct stat st {};
	ASSERT_EQ(stat("/etc/crontab", &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_EQ(st.st_gid, 16u);
	EXPECT_EQ(ReadFile("/etc/victim"), "victim\n");
	EXPECT_TRUE(TempFilesOf("/etc", "crontab").empty());
	// Only those jobs: a crontab of nothing but them ends empty; one without them stays.
	WriteFile("/etc/crontab", "0 3 * * * root vacuumdb\n");
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_EQ(ReadFile("/etc/crontab"), "");
	WriteFile("/etc/crontab", kCleanCrontab);
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_EQ(ReadFile("/etc/crontab"), kCleanCrontab);
}

// grep that cannot read the crontab (every read fails) replaces nothing.
TEST(ConfigSteps, CrontabThatCannotBeReadStaysIntact) {
	ResetFlags();
	std::filesystem::remove("/etc/crontab");  // the machine's own, when it has cron
	LinkToUnreadable("/etc/crontab");
	std::string link = std::filesystem::read_symlink("/etc/crontab");
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_EQ(std::filesystem::read_symlink("/etc/crontab").string(), link);
	EXPECT_TRUE(SyslogContains(") Failed to remove vacuumdb from crontab."));
	EXPECT_TRUE(SyslogContains(") Failed to remove \"rm -f /var/log/\\*.html\" from crontab."));
	EXPECT_TRUE(TempFilesOf("/etc", "crontab").empty());
}

TEST(ConfigSteps, MtuKeys) {
	struct Case {
		const char *label;
		bool jumbo, to_eth0;
		std::string settings;
		std::string after;
	} cases[] = {
		{"4074 converted", true, false, "MTUValue=\"4074\"\n", "MTUValue=\"4000\"\n"},
		{"9000 converted", true, false, "MTUValue=\"9000\"\n", "MTUValue=\"8000\"\n"},
		{"1500 stays", true, false, "MTUValue=\"1500\"\n", "MTUValue=\"1500\"\n"},
		{"both steps", true, true, "MTUValue=\"4074\"\nx=\"1\"\n", "x=\"1\"\neth0_mtu=\"4000\"\n"},
		{"moved", false, true, "eth0_mtu=\"1500\"\nMTUValue=\"9000\"\n", "eth0_mtu=\"9000\"\n"},
		{"nothing to move", false, true, "x=\"1\"\n", "x=\"1\"\n"},
		// eth0_mtu cannot take the value (a CR inside it): MTUValue is not lost.
		{"value not stored", false, true, "MTUValue=\"40\r74\"\n", "MTUValue=\"40\r74\"\n"},
		// Too long for the reader: MTUValue is not lost either.
		{"value unreadable", false, true, "MTUValue=\"" + std::string(40, '9') + "\"\n",
		 "MTUValue=\"" + std::string(40, '9') + "\"\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		ResetFlags();
		gUpdateState.fMtuValueJumbo = c.jumbo;
		gUpdateState.fMtuValueToEth0 = c.to_eth0;
		WriteFile(SZF_KORA_INFO, c.settings);
		EXPECT_EQ(UPDTUpdateConfig(), 0);
		EXPECT_EQ(ReadFile(SZF_KORA_INFO), c.after);
	}
}

// The run lowered eth0's MTU (the file says 1500 until the end of the run): the bond
// gets the user's MTU, and a moved MTUValue becomes what the end of the run puts back.
TEST(ConfigSteps, MtuStepsSeeTheUsersMtuWhileItIsLowered) {
	struct Case {
		const char *label;
		std::string settings;
		std::string bond0_mtu;
		std::string restored;  // what the end of the run will put back
	} cases[] = {
		{"no MTUValue", "eth0_mtu=\"1500\"\n", "9000", "9000"},
		{"MTUValue moved", "eth0_mtu=\"1500\"\nMTUValue=\"4074\"\n", "4000", "4000"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		ResetFlags();
		gUpdateState.fMtuValueJumbo = 1;
		gUpdateState.fMtuValueToEth0 = 1;
		gUpdateState.fBondMtu = 1;
		strcpy(current_run().saved_mtu(), "9000");
		WriteFile(SZF_KORA_INFO, c.settings);
		EXPECT_EQ(UPDTUpdateConfig(), 0);
		EXPECT_EQ(Value("bond0_mtu"), c.bond0_mtu);
		EXPECT_EQ(std::string(current_run().saved_mtu()), c.restored);
	}
	// Not lowered: the stored eth0_mtu is the user's.
	ResetFlags();
	gUpdateState.fBondMtu = 1;
	current_run().saved_mtu()[0] = '\0';
	WriteFile(SZF_KORA_INFO, "eth0_mtu=\"7000\"\n");
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_EQ(Value("bond0_mtu"), "7000");
	EXPECT_EQ(Value("eth0_mtu"), "7000");
}

TEST(ConfigSteps, MediaPackageMessagesBecomeLinks) {
	const std::string dir = "/var/packages/SqueezeCenter/target/MySQL/";
	ResetFlags();
	gUpdateState.fSqueezeCenterLinks = 1;
	WriteFile(dir + "errmsg.sys", "old messages");
	ASSERT_EQ(symlink("/elsewhere/errmsg.txt", (dir + "errmsg.txt").c_str()), 0);
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_EQ(std::filesystem::read_symlink(dir + "errmsg.sys").string(),
	          "/usr/kora/mysql/share/mysql/english/errmsg.sys");
	EXPECT_EQ(std::filesystem::read_symlink(dir + "errmsg.txt").string(), "/elsewhere/errmsg.txt");
}

TEST(ConfigSteps, EventTestKeyAbsentIsLoggedOnly) {
	ResetFlags();
	gUpdateState.fRemoveEventTest = 1;
	WriteFile(SZF_KORA_INFO, "x=\"1\"\n");
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	EXPECT_TRUE(SyslogContains(" Fail to remove key [eventtest] from /etc/korainfo.conf, "
	                           "koraerr=[0x2000]"));
}

TEST(ConfigSteps, PasswordFilesLoseTheRightsOfOthers) {
	ResetFlags();
	gUpdateState.fRestrictPerms = 1;
	WriteFile("/etc/shadow", "root:*:1::::::\n", 0647);
	EXPECT_EQ(UPDTUpdateConfig(), 0);
	struct stat st {};
	ASSERT_EQ(stat("/etc/shadow", &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
