// The driver over replaced stages: each case scripts what the flash stages did (the
// marks they left in the run's flash record and their results) and checks how the
// run ended: code, last progress line, whether the rollback stage ran and with which
// plan, whether b@ckup was kept, what the user was told. The stages stand in for the
// flash work; the driver, the run context and the end sequence are the product's.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "run/driver.h"
#include "context/run_context.h"
#include "report/log.h"
#include "support/appliance.hpp"
#include "support/network.hpp"
#include "support/recorder.hpp"
#include "updater/driver_child.hpp"

using namespace kora::updater;
using namespace kora::test;

namespace {

// What the scripted stages do; set before each run (the run is a forked child).
struct Script {
	int model_edition = 0;
	bool directory_fits = true;
	int backup = 0;
	std::function<void(FlashRecord &)> touch = [](FlashRecord &) {};
	int write = 0;
	int update_config = 0;
	int roll_back = 0;
	int preflash_repair = 0;
};
Script gScript;

const FISDIRENTRY kDirectory[] = {
	{"RedBoot", 0x000000, 0, 0x040000, 0, 0x3A448, {}, 0, 0},
	{"zImage", 0x040000, 0, 0x200000, 0, 0x1F0000, {}, 0, 0},
	{"rd.gz", 0x240000, 0, 0x300000, 0, 0x2F0000, {}, 0, 0},
	{"AllLib.tgz", 0x540000, 0, 0x400000, 0, 0x3F0000, {}, 0, 0},
	{"vendor", 0x940000, 0, 0x010000, 0, 0x10000, {}, 0, 0},
	{"koracfg", 0x950000, 0, 0x010000, 0, 0x10000, {}, 0, 0},
	{"RedBoot Config", 0x960000, 0, 0x010000, 0, 0x1000, {}, 0, 0},
	{"FIS Directory", 0x970000, 0, 0x010000, 0, 0x800, {}, 0, 0},
};

int Called(const char *stage, int result) {
	KORA_LOG_TEXT(LOG_NOTICE, "stage %s", stage);
	return result;
}

int ModelEdition() { return Called("model edition", gScript.model_edition); }
int Analyze() { return Called("analyze", 0); }
int IsMSysFlash() { return Called("flash type", 0); }
int MSysUpdate(char *) { return Called("msys", 0); }
int ReadFis(const char *, char *buffer, int cbBuffer, int *pcbRead) {
	Called("read fis", 0);
	int n = static_cast<int>(std::size(kDirectory));
	if (buffer != nullptr && cbBuffer >= n * 256)
		memcpy(buffer, kDirectory, sizeof(kDirectory));
	*pcbRead = gScript.directory_fits ? n * 256 : n * 256 - 1;
	return n;
}
int InitPatchInfo(FISDIRENTRY *, int) { return Called("patch info", 0); }
int Backup(FISDIRENTRY *, int) {
	mkdir("b@ckup", 0700);  // as the backup makes it: root's own
	WriteFile("b@ckup/mtd_zImage", "old zImage");
	return Called("backup", gScript.backup);
}
int WritePartitions(FISDIRENTRY *, int) {
	gScript.touch(current_run().flash());
	return Called("write", gScript.write);
}
// Names the plan it was given: "1:gcf" = partition 1, geometry, content, FIS entry.
int RollBack(FISDIRENTRY *, int) {
	std::string plan = "roll back";
	for (const PartitionRestore &r : current_run().rollback_plan().partitions)
		plan += std::string(" ") + std::to_string(r.index) + ":" + (r.geometry ? "g" : "") +
		        (r.content ? "c" : "") + (r.fis_entry ? "f" : "");
	KORA_LOG_TEXT(LOG_NOTICE, "stage %s", plan.c_str());
	return gScript.roll_back;
}
int PhotoPermissions() { return Called("photo", 0); }
int UpgradeDatabases() { return Called("databases", 0); }
int UpdateConfig() { return Called("config", gScript.update_config); }
int RepairFisDirectory() { return Called("fis repair", gScript.preflash_repair); }

const MigrationStep kMigration[] = {
	{&UPDATESTATE::fRepairFisDir, kNoBuild, nullptr, RepairFisDirectory, StepPhase::kBeforeFlash, 20},
	{&UPDATESTATE::fPhotoEaDir, kNoBuild, nullptr, PhotoPermissions, StepPhase::kAfterFlash, 0},
};

const UpdateStages kScripted{ModelEdition, Analyze,       IsMSysFlash,   MSysUpdate,
                             kMigration,   ReadFis,       InitPatchInfo, Backup,
                             WritePartitions, RollBack,   UpgradeDatabases,
                             UpdateConfig};

// Runs the driver in a child as "/volume1/pkg/updater [args]" on an installed system
// (without `installed`: from the installation ramdisk, no /initrd).
int RunScripted(std::vector<std::string> args = {}, bool installed = true) {
	WriteFile("/volume1/pkg/hda1.tgz", "archive");
	if (installed)
		WriteFile("/initrd/.keep", "");
	return RunDriverInChild(std::move(args), kScripted);
}

// A progress line followed by `blanks` blanks, as the file reads after a run.
std::string Line(const std::string &text, size_t blanks = 6) {
	return text + std::string(blanks, ' ');
}

TEST(Driver, FailedRunsRestoreOnlyWhatTheRecordShows) {
	struct Case {
		const char *name;
		std::function<void(FlashRecord &)> touch;
		int write, update_config, roll_back;
		int status;
		std::string progress;
		std::string rollback;  // the plan the rollback stage saw; "" when it did not run
		bool backup_kept;
	} cases[] = {
		{"no room to resize: nothing written", [](FlashRecord &) {}, -1, 0, 0, 20,
		 Line("P:-20:"), "", false},
		{"geometry set, then the erase failed", [](FlashRecord &r) { r.mark_geometry_changed(1); },
		 -1, 0, 0, 20, Line("P:-20:"), "roll back 1:g", false},
		{"erase over a moved neighbour", [](FlashRecord &r) {
			 r.mark_geometry_changed(1);
			 r.mark_geometry_changed(2);
			 r.mark_erased(1, 0x040000, 0x220000);
		 },
		 -1, 0, 0, 20, Line("P:-20:"), "roll back 1:gc 2:gc", false},
		{"rollback fails", [](FlashRecord &r) { r.mark_erased(1, 0x040000, 0x200000); }, -1, 0, -1,
		 20, Line("P:-20:"), "roll back 1:c", true},
		{"configuration migration fails", [](FlashRecord &r) {
			 r.mark_erased(1, 0x040000, 0x200000);
			 r.mark_written(1, 0x040000, 0x200000);
			 r.mark_fis_entry_rewritten(1);
		 },
		 0, -1, 0, 17, Line("C:-17:"), "roll back 1:cf", false},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		unlink("/tmp/update.message");
		gScript = Script{};
		gScript.touch = c.touch;
		gScript.write = c.write;
		gScript.update_config = c.update_config;
		gScript.roll_back = c.roll_back;
		EXPECT_EQ(RunScripted(), c.status) << c.name;
		EXPECT_EQ(ReadProgress(), c.progress) << c.name;
		EXPECT_EQ(SyslogContains("stage roll back"), !c.rollback.empty()) << c.name;
		if (!c.rollback.empty()) {
			EXPECT_TRUE(SyslogHas("stage " + c.rollback)) << c.name;
		}
		EXPECT_EQ(FileExists("/volume1/pkg/b@ckup/mtd_zImage"), c.backup_kept) << c.name;
		EXPECT_EQ(SyslogHas("main: UPDTRollBack() fail"), c.roll_back < 0) << c.name;
		EXPECT_EQ(FileExists("/tmp/update.message"), c.backup_kept) << c.name;
		EXPECT_EQ(SyslogContains("nothing was changed on the flash, nothing to restore"),
		          c.rollback.empty())
		    << c.name;
		// The archive moves only after success.
		EXPECT_TRUE(FileExists("/volume1/pkg/hda1.tgz")) << c.name;
	}
}

TEST(Driver, RollbackThatFailedKeepsTheSavedFlashAndSaysSo) {
	gScript.touch = [](FlashRecord &r) { r.mark_erased(1, 0x040000, 0x200000); };
	gScript.write = -1;
	gScript.roll_back = -1;
	EXPECT_EQ(RunScripted(), 20);
	EXPECT_EQ(ReadFile("/volume1/pkg/b@ckup/mtd_zImage"), "old zImage");
	EXPECT_TRUE(SyslogContains("): the old flash is not restored completely, its saved copy stays "
	                           "in [/volume1/pkg/b@ckup]"));
	std::string log = ReadFile("/var/log/koraupdate.log");
	EXPECT_NE(log.find("\tThe old flash is not restored completely; its saved copy stays in "
	                   "/volume1/pkg/b@ckup\n"),
	          std::string::npos)
	    << log;
	EXPECT_NE(log.find("\tFailed to accomplish the update! (errno = 20)\n"), std::string::npos);
	EXPECT_NE(ReadFile("/tmp/update.message").find("extramsg=\"The update failed and the previous "
	                                               "firmware could not be restored completely."),
	          std::string::npos);
	EXPECT_FALSE(SyslogContains("szCmd=[/bin/rm -rf"));
}

TEST(Driver, FailuresBeforeTheWritingTouchNothing) {
	struct Case {
		const char *name;
		std::function<void()> script;
		std::vector<std::string> args;
		int status;
		std::string progress;
		const char *last_stage;     // the last stage that ran
		const char *never;          // a stage that must not have run
		bool backup_left;           // b@ckup as the failed backup left it
	} cases[] = {
		{"model edition unreadable", [] { gScript.model_edition = -1; }, {}, 8, Line("A:-8:"),
		 "model edition", "analyze", false},
		{"FIS directory does not fit", [] { gScript.directory_fits = false; }, {}, 18,
		 Line("P:-18:"), "read fis", "patch info", false},
		{"backup fails", [] { gScript.backup = -1; }, {}, 15, Line("P:-15:"), "backup", "write",
		 true},
		{"group update: no backup, no rollback",
		 [] {
			 gScript.touch = [](FlashRecord &r) { r.mark_erased(1, 0x040000, 0x200000); };
			 gScript.write = -1;
		 },
		 {"-g"}, 20, Line("P:-20:"), "write", "roll back", false},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		unlink("/sim/syscall.log");
		gScript = Script{};
		c.script();
		EXPECT_EQ(RunScripted(c.args), c.status) << c.name;
		EXPECT_EQ(ReadProgress(), c.progress) << c.name;
		EXPECT_TRUE(SyslogHas(std::string("stage ") + c.last_stage)) << c.name;
		EXPECT_FALSE(SyslogContains(std::string("stage ") + c.never)) << c.name;
		EXPECT_EQ(FileExists("/volume1/pkg/b@ckup"), c.backup_left) << c.name;
		std::string log = ReadFile("/var/log/koraupdate.log");
		EXPECT_NE(log.find("(errno = " + std::to_string(c.status) + ")"), std::string::npos)
		    << c.name;
	}
}

TEST(Driver, UnknownModelEditionStopsBeforeAnyFlashAccess) {
	for (int edition : {-1, 2}) {
		ClearSyslog();
		gScript = Script{};
		gScript.model_edition = edition;
		EXPECT_EQ(RunScripted(), 8) << edition;
		// Nothing after the layout choice ran: no package, no driver buffer, no flash.
		EXPECT_FALSE(FileExists("/sim/syscall.log")) << edition;
		EXPECT_FALSE(SyslogContains("This is")) << edition;
		EXPECT_FALSE(SyslogContains("stage analyze")) << edition;
		EXPECT_TRUE(SyslogContains("): fail to read the model edition, no flash layout chosen"))
		    << edition;
		EXPECT_EQ(ReadProgress(), Line("A:-8:")) << edition;
	}
}

TEST(Driver, PreflashFailureStopsBeforeTheFlashPhase) {
	gScript.preflash_repair = -1;
	// The repair runs only when the analysis asked for it; the scripted analysis sets
	// no flag, so the run (a child) inherits this one.
	gUpdateState.fRepairFisDir = 1;
	EXPECT_EQ(RunScripted(), 20);
	EXPECT_EQ(ReadProgress(), Line("A:-20:"));
	EXPECT_TRUE(SyslogHas("stage fis repair"));
	EXPECT_FALSE(SyslogContains("stage read fis"));
	EXPECT_FALSE(SyslogContains("stage roll back"));
}

TEST(Driver, SuccessRemovesTheSavedFlashAndMovesTheArchive) {
	gScript.touch = [](FlashRecord &r) {
		r.mark_erased(1, 0x040000, 0x200000);
		r.mark_written(1, 0x040000, 0x200000);
		r.mark_fis_entry_rewritten(1);
	};
	EXPECT_EQ(RunScripted(), 0);
	EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
	EXPECT_FALSE(FileExists("/volume1/pkg/b@ckup"));
	EXPECT_EQ(ReadFile("/volume1/KoraUpgrade.tar.gz"), "archive");
	EXPECT_TRUE(FileExists("/.NormalShutdown"));
	EXPECT_FALSE(SyslogContains("stage roll back"));
}

// After a written flash and a migration that succeeded, what the next boot needs:
// the archive in the data volume and the orderly-shutdown marker (from the
// installation ramdisk, on the system volume mounted on /tmpRoot). When either
// cannot be had, the run claims no success: 21 in phase C, no "completed"; the new
// flash stays (no rollback) and its saved copy goes, as after a success.
TEST(Driver, NextBootNotPreparedIsNoSuccess) {
	struct Case {
		const char *name;
		bool installed;
		std::function<void()> stage;
		int status;
		const char *marker;  // where the marker is afterwards (NULL: nowhere)
		bool moved;          // the archive in the data volume afterwards
	};
	auto mount_stand_in = [] {
		InstallRecorder("/usr/bin/mount");  // mounts nothing (/bin is a link to /usr/bin)
		ASSERT_EQ(mkdir("/tmpRoot", 0755), 0);
	};
	const Case cases[] = {
	    {"both in place", true, [] {}, 0, "/.NormalShutdown", true},
	    {"the move fails", true,
	     [] {
		     InstallRecorder("/usr/bin/mv");
		     SetRecorderRules("/usr/bin/mv exit 1\n");
	     },
	     21, "/.NormalShutdown", false},
	    {"the marker cannot be written", true, [] { WriteFile("/.NormalShutdown/in-the-way", ""); }, 21, nullptr,
	     true},
	    {"ramdisk, the system volume mounted", false,
	     [mount_stand_in] {
		     mount_stand_in();
		     ASSERT_EQ(mount("tmpfs", "/tmpRoot", "tmpfs", 0, nullptr), 0);
	     },
	     0, "/tmpRoot/.NormalShutdown", true},
	    {"ramdisk, the system volume not mounted", false, mount_stand_in, 21, nullptr, true},
	};
	for (const char *program : {"mv", "mount"})  // kept, to put the system's own back
		std::filesystem::copy_file(std::string("/usr/bin/") + program, std::string("/tmp/real-") + program);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ClearSyslog();
		umount("/tmpRoot");
		for (const char *path : {"/.NormalShutdown", "/tmpRoot", "/initrd", "/volume1/KoraUpgrade.tar.gz"})
			std::filesystem::remove_all(path);
		for (const char *program : {"mv", "mount"})
			std::filesystem::copy_file(std::string("/tmp/real-") + program, std::string("/usr/bin/") + program,
			                           std::filesystem::copy_options::overwrite_existing);
		c.stage();
		gScript.touch = [](FlashRecord &r) {
			r.mark_erased(1, 0x040000, 0x200000);
			r.mark_written(1, 0x040000, 0x200000);
			r.mark_fis_entry_rewritten(1);
		};
		EXPECT_EQ(RunScripted({}, c.installed), c.status);
		EXPECT_EQ(ReadProgress(), c.status == 0 ? Line("R:0:", 8) : Line("C:-21:"));
		EXPECT_EQ(SyslogContains("Congratulation!! The update has been completed!!"), c.status == 0);
		EXPECT_EQ(SyslogContains("the next boot is not prepared"), c.status != 0);
		EXPECT_FALSE(SyslogContains("stage roll back"));
		EXPECT_FALSE(FileExists("/volume1/pkg/b@ckup"));
		EXPECT_EQ(FileExists("/volume1/KoraUpgrade.tar.gz"), c.moved);
		for (const char *marker : {"/.NormalShutdown", "/tmpRoot/.NormalShutdown"}) {
			struct stat st{};
			const bool there = lstat(marker, &st) == 0 && S_ISREG(st.st_mode);
			EXPECT_EQ(there, c.marker != nullptr && std::strcmp(marker, c.marker) == 0) << marker;
			if (there) {
				EXPECT_EQ(st.st_mode & 07777, 0644u);
			}
		}
	}
	umount("/tmpRoot");
}

// eth0 at 9000 on a gigabit link: the run lowers it to 1500 live (as the flash
// writing sees it) and puts 9000 back, live and stored, also when the writing fails.
// Slow: each live change pauses 5 seconds.
TEST(Driver, MtuLoweredForTheRunIsPutBackAfterAFailure) {
	TestNetwork net({{.name = "eth0", .driver = Driver::kTap, .speed = 1000, .mtu = 9000}});
	WriteFile("/etc.defaults/korainfo.conf", "supportMTU=\"yes\"\n");
	WriteFile("/etc/korainfo.conf", "eth0_mtu=\"9000\"\n");
	gScript.touch = [](FlashRecord &) {
		WriteFile("/tmp/mtu-while-writing", ReadFile("/sys/class/net/eth0/mtu"));
	};
	gScript.write = -1;
	EXPECT_EQ(RunScripted(), 20);
	EXPECT_EQ(ReadFile("/tmp/mtu-while-writing"), "1500\n");
	EXPECT_EQ(ReadFile("/sys/class/net/eth0/mtu"), "9000\n");
	EXPECT_EQ(ReadFile("/etc/korainfo.conf"), "eth0_mtu=\"9000\"\n");
}

int FailingStep() { return Called("failing", -1); }
int PassingStep() { return Called("passing", 0); }

// A row of a test's step table.
MigrationStep Row(int UPDATESTATE::*flag, int (*step)(), StepPhase phase, int fatal) {
	return {flag, kNoBuild, nullptr, step, phase, fatal};
}

TEST(MigrationSteps, RunInOrderAndStopOnlyBeforeTheFlashOnAFatalFailure) {
	constexpr StepPhase kBefore = StepPhase::kBeforeFlash, kConfig = StepPhase::kConfiguration;
	struct Case {
		const char *name;
		std::vector<MigrationStep> steps;
		StepPhase phase;
		int code;
		std::vector<std::string> ran;
	} cases[] = {
		{"flag off: skipped", {Row(&UPDATESTATE::fRsyncConf, FailingStep, kBefore, 21)}, kBefore, 0, {}},
		{"failure that goes on",
		 {Row(&UPDATESTATE::fCodePages, FailingStep, kBefore, 0),
		  Row(&UPDATESTATE::fSmmspGroup, PassingStep, kBefore, 0)},
		 kBefore, 0, {"failing", "passing"}},
		{"fatal failure stops",
		 {Row(&UPDATESTATE::fSmmspGroup, FailingStep, kBefore, 21),
		  Row(&UPDATESTATE::fCodePages, PassingStep, kBefore, 0)},
		 kBefore, 21, {"failing"}},
		{"other phases' steps wait",
		 {Row(&UPDATESTATE::fSmmspGroup, FailingStep, kConfig, 17),
		  Row(&UPDATESTATE::fCodePages, PassingStep, kBefore, 0)},
		 kBefore, 0, {"passing"}},
		{"after the flash every step runs",
		 {Row(&UPDATESTATE::fSmmspGroup, FailingStep, kConfig, 17), Row(nullptr, PassingStep, kConfig, 0)},
		 kConfig, 17, {"failing", "passing"}},
	};
	gUpdateState.fCodePages = 1;
	gUpdateState.fSmmspGroup = 1;
	for (const auto &c : cases) {
		ClearSyslog();
		EXPECT_EQ(run_migration_steps(c.steps, c.phase), c.code) << c.name;
		std::vector<std::string> ran;
		for (const std::string &m : SyslogMessages())
			if (m.rfind("stage ", 0) == 0)
				ran.push_back(m.substr(6));
		EXPECT_EQ(ran, c.ran) << c.name;
	}
	// The product's table: before the flash the FIS repair stops with 20, the FTP step
	// with 21, the rest never; in the configuration migration the first seven count.
	std::vector<int> before, config;
	for (const MigrationStep &s : migration_steps()) {
		if (s.phase == kBefore)
			before.push_back(s.fatal_code);
		if (s.phase == kConfig)
			config.push_back(s.fatal_code);
	}
	EXPECT_EQ(before, (std::vector<int>{20, 21, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(config, (std::vector<int>{17, 17, 17, 17, 17, 17, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
