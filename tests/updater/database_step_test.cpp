// The database step with the database server's programs stood in for by the
// recorder, run by the real shell and the real su: which commands each database flag
// asks for, that every SQL statement reaches psql as one intact argument (as user
// admin), and that each dump lands in <volume>/.@pgsql_upgrade/<name>.sql. Then the
// same through the driver, with the flags set as the analysis would.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run/driver.h"
#include "stages.h"
#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "support/recorder.hpp"
#include "context/update_state.h"
#include "updater/database_fixture.hpp"
#include "updater/driver_child.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

struct FlagCase {
	const char *name;
	int photo_steps;  // iPhotoDbSteps
	int drop, dump;   // fDropMediaDb, fDumpDatabases
	DatabaseParts parts;
};
const FlagCase kFlagCases[] = {
    {"photo tables", 1, 0, 0, {true, false, false, false}},
    {"video tables", 2, 0, 0, {false, true, false, false}},
    {"both photo groups, drop and dumps", 3, 1, 1, {true, true, true, true}},
    {"drop only", 0, 1, 0, {false, false, true, false}},
    {"dumps only", 0, 0, 1, {false, false, false, true}},
};

void SetDatabaseFlags(const FlagCase &c) {
	gUpdateState.iPhotoDbSteps = c.photo_steps;
	gUpdateState.fDropMediaDb = c.drop;
	gUpdateState.fDumpDatabases = c.dump;
}

void ExpectDumpsIn(const std::string &volume) {
	for (const std::string &db : DumpedDatabases())
		EXPECT_EQ(ReadFile(volume + "/.@pgsql_upgrade/" + db + ".sql"), "-- dump of " + db + "\n")
		    << volume << " " << db;
}

TEST(DatabaseStep, EachFlagRunsItsCommands) {
	StageDatabaseTools();
	for (const FlagCase &c : kFlagCases) {
		unlink("/sim/programs.log");
		InstallRecorder("/usr/kora/bin/koraindex");  // recreates the log for all users
		ClearSyslog();
		SetDatabaseFlags(c);
		strcpy(gszVolume, "/volume1");
		WriteFile("/volume1/.keep", "");
		EXPECT_EQ(UPDTUpgradeDatabases(), 0) << c.name;
		ExpectRecordedCalls(DatabaseCalls(c.parts, false), c.name);
		EXPECT_EQ(SyslogHas("Update photo db to add video tables"), c.parts.video_tables) << c.name;
		if (c.parts.dumps)
			ExpectDumpsIn("/volume1");
	}
}

// The dumps hold the services' data: under any umask the directory is root's 0711
// (nobody else lists it or puts a name into it) and each dump the database user's
// 0600; a directory an older build left open is closed.
TEST(DatabaseStep, DumpsArePrivateWhateverTheUmask) {
	StageDatabaseTools();
	gUpdateState.fDumpDatabases = 1;
	strcpy(gszVolume, "/volume1");
	for (mode_t mask : {mode_t{0}, mode_t{022}}) {
		SCOPED_TRACE(mask);
		WriteFile("/volume1/.@pgsql_upgrade/old", "");
		ASSERT_EQ(chmod("/volume1/.@pgsql_upgrade", 0777), 0);
		const mode_t old = umask(mask);
		EXPECT_EQ(UPDTUpgradeDatabases(), 0);
		EXPECT_EQ(umask(old), mask);  // put back
		ExpectDumpsIn("/volume1");
		struct stat st{};
		ASSERT_EQ(lstat("/volume1/.@pgsql_upgrade", &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0711u);
		EXPECT_EQ(st.st_uid, 0u);
		for (const std::string &db : DumpedDatabases()) {
			ASSERT_EQ(lstat(("/volume1/.@pgsql_upgrade/" + db + ".sql").c_str(), &st), 0);
			EXPECT_EQ(st.st_mode & 07777, 0600u) << db;
			EXPECT_EQ(st.st_uid, 1024u) << db;  // the database user, who loads it
		}
		std::filesystem::remove_all("/volume1/.@pgsql_upgrade");
	}
}

TEST(DatabaseStep, FailingToolsChangeNothingForTheUpdate) {
	StageDatabaseTools();
	SetRecorderRules(
	    "/usr/kora/pgsql/bin/psql exit 1\n/usr/kora/pgsql/bin/dropdb exit 1\n"
	    "/usr/kora/pgsql/bin/pg_dump exit 1\n/usr/kora/bin/koraindex exit 1\n");
	gUpdateState.iPhotoDbSteps = 3;
	gUpdateState.fDropMediaDb = 1;
	gUpdateState.fDumpDatabases = 1;
	strcpy(gszVolume, "/volume1");
	WriteFile("/volume1/.@pgsql_upgrade/old", "");  // the dump directory exists already
	EXPECT_EQ(UPDTUpgradeDatabases(), 0);
	ExpectRecordedCalls(DatabaseCalls({true, true, true, true}, false), "failing tools");
}

TEST(DatabaseStep, TheVolumeIsNeverReadByTheShell) {
	StageDatabaseTools();
	gUpdateState.fDumpDatabases = 1;
	const std::string volume = "/vol 2;$(touch /tmp/injected)'x";
	strcpy(gszVolume, volume.c_str());
	WriteFile(volume + "/.keep", "");
	EXPECT_EQ(UPDTUpgradeDatabases(), 0);
	EXPECT_FALSE(FileExists("/tmp/injected"));
	ExpectDumpsIn(volume);
}

// The driver over the product's stages, in a child that inherits the flags the test
// sets (the installed build of StageInstalledSystem raises none of its own).
int RunDriver(std::vector<std::string> args) {
	return RunDriverInChild(std::move(args), kora::updater::product_stages());
}

// An update the analysis accepts, from an installed build that asks for no
// migration step: the flags are the test's own.
void StageInstalledSystem() {
	StageAcceptedUpdate("/volume1/pkg");
	WriteFile("/volume2/.keep", "");
	StageDatabaseTools();
}

TEST(DatabaseStep, DriverStartsTheServerFirstAndDumpsIntoTheGivenVolume) {
	StageInstalledSystem();
	for (const FlagCase &c : kFlagCases) {
		unlink("/sim/programs.log");
		InstallRecorder("/usr/kora/bin/koraindex");
		SetDatabaseFlags(c);
		EXPECT_EQ(RunDriver({"-v", "/volume2"}), 0) << c.name;
		ExpectRecordedCalls(DatabaseCalls(c.parts, true), c.name);
		if (c.parts.dumps)
			ExpectDumpsIn("/volume2");
		EXPECT_FALSE(FileExists("/volume1/.@pgsql_upgrade")) << c.name;
	}
	// Without a database flag neither the server nor a tool runs.
	unlink("/sim/programs.log");
	SetDatabaseFlags({"none", 0, 0, 0, {}});
	EXPECT_EQ(RunDriver({}), 0);
	EXPECT_FALSE(FileExists("/sim/programs.log"));
}

TEST(DatabaseStep, AFailedServerStartDoesNotStopTheStep) {
	StageInstalledSystem();
	struct Case {
		const char *name;
		bool installed;  // false: the start script cannot even be executed
	} cases[] = {{"start script fails", true}, {"no start script", false}};
	for (const Case &c : cases) {
		unlink("/sim/programs.log");
		InstallRecorder("/usr/kora/bin/koraindex");
		InstallRecorder("/usr/kora/etc/rc.d/S20pgsql.sh");
		SetRecorderRules("/usr/kora/etc/rc.d/S20pgsql.sh exit 1\n");
		if (!c.installed)
			unlink("/usr/kora/etc/rc.d/S20pgsql.sh");
		SetDatabaseFlags({"drop", 0, 1, 0, {}});
		EXPECT_EQ(RunDriver({}), 0) << c.name;
		ExpectRecordedCalls(DatabaseCalls({false, false, true, false}, c.installed), c.name);
	}
}

// The FTP passive-port step is the one pre-flash step that stops the update: with
// its settings unreadable the run ends with 21 in phase A, before the flash is read.
TEST(PreflashDriver, FailingFtpStepStopsBeforeTheFlashIsTouched) {
	StageInstalledSystem();
	WriteFile("/etc/korainfo.conf", "ftplowport=\"" + std::string(200, '5') + "\"\n");
	gUpdateState.fFtpPassiveRange = 1;
	gUpdateState.fRsyncConf = 1;
	gUpdateState.fCodePages = 1;
	gUpdateState.fDumpDatabases = 1;
	EXPECT_EQ(RunDriver({}), 21);
	EXPECT_EQ(ReadProgress(), "A:-21:      ");
	EXPECT_EQ(DeviceLog(), "");  // no flash device was opened
	EXPECT_TRUE(RecordedCalls().empty());  // nor the database server started
	EXPECT_TRUE(SyslogContains("(UpdateFTPPassivePortRange) KLIBFileGetKeyValue(SZF_KORA_INFO, "
	                           "SZK_FTP_LOW_PORT) fail"));
	// The steps after it did not run.
	EXPECT_EQ(ReadFile("/etc/korainfo.conf"), "ftplowport=\"" + std::string(200, '5') + "\"\n");
	EXPECT_NE(ReadFile("/var/log/koraupdate.log").find("Failed to accomplish the update! (errno = 21)"),
	          std::string::npos);
}

}  // namespace
