// Runs of the update program from old installed builds: the installed build number
// alone decides which migration steps run. The database server's programs are the
// recorder (run through the real shell and su); the settings files are fixtures of
// an installed system, checked after the run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kora/backup.h"
#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "support/recorder.hpp"
#include "support/signal_log.hpp"
#include "updater/backup_fixture.hpp"
#include "updater/database_fixture.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPackage = "/volume2/pkg";

// The installed settings before the run, and what the pre-flash steps make of them.
struct SettingsFile {
	const char *path;
	const char *before;
	const char *migrated;
};
const SettingsFile kSettings[] = {
    {"/etc/korainfo.conf",
     "ftplowport=\"55536\"\nftphighport=\"55664\"\ncodepage=\"936\"\ncodepage_apple=\"10008\"\n",
     "ftplowport=\"55536\"\nftphighport=\"55663\"\ncodepage=\"chs\"\n"
     "codepage_mediaservice=\"enu\"\n"},
    {"/etc/rsyncd.conf", "lock file = /var/run/rsync.lock\n[NetBackup]\n",
     "lock file = /var/run/rsync.lock\nuse chroot = no\n[NetBackup]\n"},
    {"/etc/rsyncd.secrets", "alice|c2VjcmV0\nbob|secret1\n", "alice|c2VjcmV0\nbob|c2VjcmV0MQA=\n"},
    {"/etc/group", "root:x:0:\nsmmsp:x:25:nobody,bob\n", "root:x:0:\nsmmsp:x:25:admin,nobody,bob\n"},
};

// An installed system of build `build` (the fixture's model, standard flash, no
// RAID, a system partition with room) and a package of build 1000 in /volume2/pkg.
void StageInstalledBuild(int build) {
	StageInstalled(VersionText("2", std::to_string(build)));
	WriteFile(std::string(kPackage) + "/VERSION", VersionText("2", "1000", kModel, "99000"));
	StageDisk(220000);
	BuildDevices(StandardFlash());
	for (const SettingsFile &f : kSettings) {
		unlink(f.path);  // a fresh file of root's, whatever an earlier run made of it
		WriteFile(f.path, f.before, 0644);
	}
	WriteFile("/var/services/photo/trip/@eaDir/thumb", "t", 0600);
	StageDatabaseTools();
}

RunResult RunFromVolume2() {
	RunOptions opt;
	opt.argv0 = std::string(kPackage) + "/updater";
	return RunUpdater({"-v", "/volume2"}, opt);
}

TEST(MigrationRun, InstalledBuildChoosesTheSteps) {
	struct Case {
		int build;
		std::optional<DatabaseParts> databases;  // nullopt: no database step at all
		bool preflash;                           // the pre-flash and photo steps run
	} cases[] = {
	    {424, DatabaseParts{true, true, true, true}, true},
	    {482, DatabaseParts{false, false, true, true}, true},
	    {870, DatabaseParts{false, false, false, true}, false},
	    {903, std::nullopt, false},
	};
	for (const Case &c : cases) {
		const std::string name = "installed build " + std::to_string(c.build);
		SCOPED_TRACE(name);
		ClearSyslog();
		unlink("/sim/programs.log");
		std::filesystem::remove_all("/volume2/.@pgsql_upgrade");
		StageInstalledBuild(c.build);
		RunResult r = RunFromVolume2();
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(ReadProgress(), "R:0:        ");
		ExpectRecordedCalls(c.databases ? DatabaseCalls(*c.databases, true) : std::vector<ExpectedCall>{},
		                    name);
		for (const std::string &db : DumpedDatabases()) {
			const std::string dump = "/volume2/.@pgsql_upgrade/" + db + ".sql";
			if (c.databases && c.databases->dumps)
				EXPECT_EQ(ReadFile(dump), "-- dump of " + db + "\n");
			else
				EXPECT_FALSE(FileExists(dump));
		}
		EXPECT_FALSE(FileExists("/volume1/.@pgsql_upgrade"));
		for (const SettingsFile &f : kSettings) {
			// Builds before 776 also get the mail service's groups, first in /etc/group.
			std::string mail_groups = std::string(f.path) == "/etc/group" && c.build < 776
			                              ? "dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\n"
			                              : "";
			EXPECT_EQ(ReadFile(f.path), mail_groups + (c.preflash ? f.migrated : f.before)) << f.path;
		}
		struct stat st {};
		ASSERT_EQ(stat("/etc/rsyncd.secrets", &st), 0);
		EXPECT_EQ(st.st_mode & 07777, c.preflash ? 0640u : 0644u);
		EXPECT_EQ(st.st_gid, c.preflash ? 25u : 0u);
		ASSERT_EQ(stat("/var/services/photo/trip/@eaDir/thumb", &st), 0);
		EXPECT_EQ(st.st_mode & 07777, c.preflash ? 0777u : 0600u);
	}
}

TEST(MigrationRun, FailingFtpStepEndsWith21BeforeTheFlashIsTouched) {
	StageInstalledBuild(424);
	const std::string settings = "ftplowport=\"" + std::string(200, '5') + "\"\ncodepage=\"936\"\n";
	WriteFile("/etc/korainfo.conf", settings);
	RunResult r = RunFromVolume2();
	EXPECT_EQ(r.status, 21);
	EXPECT_EQ(ReadProgress(), "A:-21:      ");
	EXPECT_EQ(DeviceLog(), "");              // no flash device was opened
	EXPECT_TRUE(RecordedCalls().empty());    // no database tool ran
	EXPECT_EQ(ReadFile("/etc/korainfo.conf"), settings);  // the code-page step did not run
	EXPECT_EQ(ReadFile("/etc/rsyncd.conf"), kSettings[1].before);
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
}

// The old backup settings of an installed system of `build`, with the settings the
// other pre-flash steps read.
void StageBackupSettings(int build) {
	StageInstalledBuild(build);
	WriteBackupFixture("");
	WriteFile("/etc/korainfo.conf", std::string(kSettings[0].before) +
	                                    "usbbkpshares=\"\"\nusbbkpid=\"20080131235958-x\"\nusbbkpresult=\"ok\"\n");
}

bool ConfigBackupsMoved() {
	return FileExists("/var/services/NetBackup/Daily/@app/configbackup.dss") &&
	       FileExists(std::string(kOddSetFolder) + "/@app/configbackup.dss") &&
	       !FileExists("/var/services/NetBackup/Daily/configbackup.dss");
}

TEST(MigrationRun, BackupSettingsByInstalledBuild) {
	struct Case {
		int build;
		bool usb;  // the USB backup becomes a local set
		bool net;  // the network sets are rewritten
	} cases[] = {{681, true, true}, {700, false, true}, {771, false, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE("installed build " + std::to_string(c.build));
		StageBackupSettings(c.build);
		unlink(SZF_LOCALBKP_CONF);
		unlink("/tmp/crond.signals");
		SignalRecorder cron("/var/run/crond.pid", "/tmp/crond.signals");
		RunResult r = RunFromVolume2();
		EXPECT_EQ(r.status, 0);
		const std::vector<int> signals = cron.Stop();
		EXPECT_EQ(LocalSetValue("name"), c.usb ? "MyBackupSet" : "(none)");
		EXPECT_EQ(ReadFile("/etc/korainfo.conf").find("usbbkp") == std::string::npos, c.usb);
		EXPECT_EQ(ReadFile("/etc/crontab"), std::string(kCrontabHead) + (c.usb ? kNewJobLine : kOldJobLine));
		EXPECT_EQ(signals.empty(), !c.usb);
		if (c.usb) {
			EXPECT_EQ(LocalSetValue("dest_type"), "3");
			EXPECT_EQ(LocalSetValue("dest_share"), "usbbackup");
			EXPECT_EQ(LocalSetValue("bkp_shares"), "music,photo");
			EXPECT_EQ(LocalSetValue("last_bkp_time"), "2008/01/31 23:59");
			EXPECT_EQ(LocalSetValue("last_bkp_result"), "ok");
		}
		EXPECT_EQ(NetSetShares(0), c.net ? "Daily" : "music");
		EXPECT_EQ(NetSetShares(1), c.net ? "Weekly" : "");
		EXPECT_EQ(ConfigBackupsMoved(), c.net);
		if (!c.net) {
			EXPECT_EQ(ReadFile(SZF_NETBKP_CONF), kNetSets);
		}
	}
}

// A pid file of 0 would signal the update's own process group: nobody is
// signalled, the conversion stands and the update ends well.
TEST(MigrationRun, CronPidFileOfZeroSignalsNobody) {
	StageBackupSettings(681);
	WriteFile("/var/run/crond.pid", "0\n");
	RunResult r = RunFromVolume2();
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(ReadProgress(), "R:0:        ");
	EXPECT_EQ(ReadFile("/etc/crontab"), std::string(kCrontabHead) + kNewJobLine);
	EXPECT_EQ(LocalSetValue("name"), "MyBackupSet");
}

}  // namespace
