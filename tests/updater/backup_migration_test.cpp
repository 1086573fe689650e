// The backup migration steps on fixture files of an installed system: the former
// USB backup's keys and job turned into the local set "MyBackupSet" (or left when
// local sets are in use, or when the keys cannot be read), and the network sets
// rewritten with their configuration backups moved - by rename, never through a
// shell, also out of a folder whose name holds a blank and a ';'.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "kora/backup.h"
#include "stages.h"
#include "support/appliance.hpp"
#include "support/signal_log.hpp"
#include "updater/backup_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kKeys =
    "usbbkpshares=\"music\"\nusbbkpid=\"20080131235958-x\"\nusbbkpresult=\"ok\"\n";

struct UsbCase {
	const char *name;
	std::string settings;       // the USB backup keys in /etc/korainfo.conf
	const char *maxshares;      // NULL: no key
	bool local_sets_in_use;     // /etc/koralocalbkp.conf exists before
	bool job;                   // the old job is in /etc/crontab
	bool converted;             // a set is written, the keys and job moved
	const char *shares = "";    // bkp_shares of the set
	const char *time = "";      // last_bkp_time of the set
};

const UsbCase kUsbCases[] = {
    {"Converts", kKeys, "64", false, true, true, "music", "2008/01/31 23:59"},
    {"LocalSetsInUse", kKeys, "64", true, true, false},
    {"EmptyIdGivesNoTime", "usbbkpshares=\"music\"\nusbbkpid=\"\"\n", "64", false, true, true, "music", ""},
    {"YearOnlyId", "usbbkpshares=\"music\"\nusbbkpid=\"2008-\"\n", "64", false, true, true, "music",
     "2008/00/00 00:00"},
    {"EmptySharesGiveTheOrdinaryShares", "usbbkpshares=\"\"\nusbbkpid=\"20080131235958-x\"\n", "64", false, true,
     true, "music,photo", "2008/01/31 23:59"},
    {"NoJob", kKeys, "64", false, false, true, "music", "2008/01/31 23:59"},
    {"NoRoomForAPresentShareList", kKeys, "0", false, true, false},
    {"NoRoomAndNoShareList", "usbbkpid=\"20080131235958-x\"\n", nullptr, false, true, true, "music,photo",
     "2008/01/31 23:59"},
};

void PrintTo(const UsbCase &c, std::ostream *out) { *out << c.name; }

class UsbBackup : public testing::TestWithParam<UsbCase> {};

TEST_P(UsbBackup, ConvertsOrLeaves) {
	const UsbCase &c = GetParam();
	// Lines that merely hold a key's text stay.
	const std::string others = "lastusbbkpid=\"20070101000000-y\"\nnote=\"usbbkpresult\"\n";
	WriteBackupFixture(c.settings + others, c.maxshares);
	if (!c.job)
		WriteFile("/etc/crontab", kCrontabHead);
	if (c.local_sets_in_use)
		WriteFile(SZF_LOCALBKP_CONF, "");
	const std::string crontab = ReadFile("/etc/crontab");
	SignalRecorder cron("/var/run/crond.pid", "/tmp/crond.signals");

	EXPECT_EQ(UpdateUsbBackupToLocalBkp(), 0);

	if (!c.converted) {
		EXPECT_EQ(ReadFile("/etc/korainfo.conf"), "runsamba=\"yes\"\n" + c.settings + others);
		EXPECT_EQ(ReadFile("/etc/crontab"), crontab);
		EXPECT_EQ(LocalSetValue("name"), "(none)");
		return;
	}
	EXPECT_EQ(ReadFile("/etc/korainfo.conf"), "runsamba=\"yes\"\n" + others);
	EXPECT_EQ(LocalSetValue("name"), "MyBackupSet");
	EXPECT_EQ(LocalSetValue("dest_type"), "3");
	EXPECT_EQ(LocalSetValue("dest_share"), "usbbackup");
	EXPECT_EQ(LocalSetValue("bkp_shares"), c.shares);
	EXPECT_EQ(LocalSetValue("last_bkp_time"), c.time);
	EXPECT_EQ(ReadFile("/etc/crontab"), c.job ? std::string(kCrontabHead) + kNewJobLine : crontab);
	const std::vector<int> signals = cron.Stop();
	EXPECT_EQ(signals.empty(), !c.job);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbBackup, testing::ValuesIn(kUsbCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The old job's days and hours as cron runs them become the new job's: Sunday
// written as 7, weekday ranges and lists, every hour. A job the reader cannot carry
// whole (an hour list) or whose new line is refused (no day cron would run it on)
// stays as it was, logged, and no new job is added.
struct OldJobCase {
	const char *name;
	const char *old_job;  // the old job's line
	const char *new_job;  // the line that replaces it; NULL: the old one stays
	const char *logged = nullptr;
};

const OldJobCase kOldJobs[] = {
    {"SundayAsSeven", "0 3 * * 7 root /usr/kora/bin/korausbbkp -b",
     "0\t3\t*\t*\t0\troot\t/usr/kora/bin/koralocalbkp -a \"MyBackupSet\""},
    {"WeekdayRange", "0\t3\t*\t*\t1-5\troot\t/usr/kora/bin/korausbbkp",
     "0\t3\t*\t*\t1,2,3,4,5\troot\t/usr/kora/bin/koralocalbkp -a \"MyBackupSet\""},
    {"RangeAndList", "15\t2\t*\t*\t1-2,6\troot\t/usr/kora/bin/korausbbkp",
     "15\t2\t*\t*\t1,2,6\troot\t/usr/kora/bin/koralocalbkp -a \"MyBackupSet\""},
    {"EveryHour", "0\t*\t*\t*\tsun\troot\t/usr/kora/bin/korausbbkp",
     "0\t0-23/1\t*\t*\t0\troot\t/usr/kora/bin/koralocalbkp -a \"MyBackupSet\""},
    {"HourListStays", "0\t1,5\t*\t*\t1\troot\t/usr/kora/bin/korausbbkp", nullptr,
     "Failed to get backup schedule."},
    {"NoDayCronRunsStays", "0\t3\t*\t*\t8\troot\t/usr/kora/bin/korausbbkp", nullptr,
     "KORAScheduleSet() failed!!"},
};

void PrintTo(const OldJobCase &c, std::ostream *out) { *out << c.name; }

class UsbBackupJob : public testing::TestWithParam<OldJobCase> {};

TEST_P(UsbBackupJob, MovesWholeOrStays) {
	const OldJobCase &c = GetParam();
	WriteBackupFixture(kKeys, "64");
	const std::string before = std::string(kCrontabHead) + c.old_job + "\n";
	WriteFile("/etc/crontab", before);
	EXPECT_EQ(UpdateUsbBackupToLocalBkp(), 0);
	EXPECT_EQ(LocalSetValue("name"), "MyBackupSet");
	if (c.new_job == nullptr) {
		EXPECT_EQ(ReadFile("/etc/crontab"), before);
		EXPECT_TRUE(SyslogContains(c.logged)) << c.logged;
		return;
	}
	EXPECT_EQ(ReadFile("/etc/crontab"), std::string(kCrontabHead) + c.new_job + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbBackupJob, testing::ValuesIn(kOldJobs),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(NetBackup, SetsBackUpTheirOwnShareAndConfigBackupsMove) {
	WriteBackupFixture("");
	// A folder with an "@app" that is no folder keeps its file; one without a
	// configuration backup gets no "@app".
	WriteFile("/var/services/NetBackup/Blocked/configbackup.dss", "blocked");
	WriteFile("/var/services/NetBackup/Blocked/@app", "a file");
	WriteFile("/var/services/NetBackup/Bare/keep", "k");
	ASSERT_EQ(chdir("/var/services/NetBackup"), 0);

	EXPECT_EQ(UpdateNetBackupSets(), 0);

	EXPECT_EQ(NetSetShares(0), "Daily");
	EXPECT_EQ(NetSetShares(1), "Weekly");
	EXPECT_NE(ReadFile(SZF_NETBKP_CONF).find("\tbkp_server=\"10.0.0.2\"\n"), std::string::npos);
	for (const std::string dir : {"/var/services/NetBackup/Daily", kOddSetFolder}) {
		EXPECT_FALSE(FileExists(dir + "/configbackup.dss")) << dir;
		EXPECT_TRUE(FileExists(dir + "/@app/configbackup.dss")) << dir;
		struct stat st {};
		ASSERT_EQ(stat((dir + "/@app").c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0777u);
	}
	EXPECT_EQ(ReadFile("/var/services/NetBackup/Blocked/configbackup.dss"), "blocked");
	EXPECT_FALSE(FileExists("/var/services/NetBackup/Bare/@app"));
	EXPECT_FALSE(FileExists("/var/services/NetBackup/x"));  // no shell ran the name
	EXPECT_FALSE(FileExists("/x"));
}

TEST(NetBackup, NoSetsAndNoFolderChangeNothing) {
	EXPECT_EQ(UpdateNetBackupSets(), 0);
	EXPECT_FALSE(FileExists(SZF_NETBKP_CONF));
}

}  // namespace
