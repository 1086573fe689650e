// Runs of the update program in the sandbox: command line, package directory,
// phases and final progress line, log, messages and the end sequence.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "context/update_codes.h"
#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "support/planter.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

// An installed system of the standard model edition: its defaults file names its
// model (an unreadable one stops every run before the package is looked at).
void InstallStandardModel() {
	WriteFile("/etc.defaults/korainfo.conf", "unique=\"koralink_x\"\n");
}

// A package directory and an installed system (not the installation ramdisk) with
// the standard flash, which the analysis accepts.
void StagePackage(const std::string &dir) { StageAcceptedUpdate(dir); }

// The history log of 10001 bytes that the first steps of every run empty.
void WriteLongHistory() { WriteFile("/var/log/koraupdate.log", std::string(10000, 'x') + "\n"); }

// The history log holds only the start line of the run.
bool HistoryIsTheStartLineOnly() {
	std::string log = ReadFile("/var/log/koraupdate.log");
	return log.find('x') == std::string::npos && log.find("\tStart of the update...\n") != std::string::npos &&
	       log.find('\n') == log.size() - 1;
}

TEST(UpdaterRun, HelpPrintsUsageAfterTheStartLines) {
	WriteLongHistory();
	RunResult r = RunUpdater({"-h"});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("\nupdater [-h][-g][-v vol]\n -g: for group update\n"
	                     " -v: specify an avaible volume for upgrade task.\n"),
	          std::string::npos)
	    << r.out;
	// Phase A value 0 was written and no final line followed.
	EXPECT_EQ(ReadProgress(), Line("A:0:", 6));
	EXPECT_TRUE(HistoryIsTheStartLineOnly()) << ReadFile("/var/log/koraupdate.log");
	EXPECT_TRUE(SyslogContains("main("));
	EXPECT_TRUE(SyslogContains("): Start of the updater..."));
}

// The operator's page (docs/updater.md) has a row for every code the program can
// produce and for 255, and says which it never produces.
TEST(UpdaterRun, OperatorPageNamesEveryCode) {
	std::string page = ReadFile(KORA_OPERATOR_PAGE);
	ASSERT_FALSE(page.empty()) << KORA_OPERATOR_PAGE;
	for (int code = 0; code < UPDT_ERROR_CODE_COUNT; ++code) {
		std::string row = "\n| " + std::to_string(code) + " | ";
		EXPECT_EQ(page.find(row) != std::string::npos, code != 11) << row;
	}
	EXPECT_NE(page.find("Code 11 is never produced"), std::string::npos);
	EXPECT_NE(page.find("\n| 255 | "), std::string::npos);
}

TEST(UpdaterRun, InvalidOptionExits255) {
	for (const std::vector<std::string> &args : {std::vector<std::string>{"-x"}, {"-v"}}) {
		WriteLongHistory();
		RunResult r = RunUpdater(args);
		EXPECT_EQ(r.status, 255) << args[0];
		EXPECT_EQ(ReadProgress(), Line("A:0:", 6)) << args[0];  // not the negated code
		EXPECT_TRUE(HistoryIsTheStartLineOnly()) << args[0];
	}
	EXPECT_TRUE(SyslogHas("updater: invalid option [?]"));
}

TEST(UpdaterRun, MissingPackageDirectoryEndsWithCode3) {
	struct Case {
		std::vector<std::string> args;
		std::string entered;  // where the run looked for the package
	} cases[] = {
		{{}, "/volume1/upd@te"},
		{{"-v", "/volume2"}, "/volume2/upd@te"},
	};
	InstallStandardModel();
	for (const auto &c : cases) {
		RunOptions opt;
		opt.argv0 = "updater";  // started without a path
		RunResult r = RunUpdater(c.args, opt);
		EXPECT_EQ(r.status, 3) << c.entered;
		EXPECT_EQ(ReadProgress(), Line("A:-3:", 6)) << c.entered;
	}
	EXPECT_TRUE(SyslogContains("): fail to chdir, errno = 2"));
	EXPECT_NE(ReadFile("/var/log/koraupdate.log").find("\tFailed to accomplish the update! (errno = 3)\n"),
	          std::string::npos);
}

TEST(UpdaterRun, WithoutPathEntersUpdateDirOfTheVolume) {
	struct Case {
		std::vector<std::string> args;
		std::string volume;
	} cases[] = {
		{{}, "/volume1"},
		{{"-v", "/volume2"}, "/volume2"},
		{{"-g", "-v", "/volume3", "-v", "/volume2"}, "/volume2"},  // the last -v wins
	};
	for (const auto &c : cases) {
		StagePackage(c.volume + "/upd@te");
		WriteFile(c.volume + "/upd@te/hda1.tgz", "archive of " + c.volume);
		RunOptions opt;
		opt.argv0 = "updater";
		RunResult r = RunUpdater(c.args, opt);
		EXPECT_EQ(r.status, 0) << c.volume;
		// The package's archive moved into the volume it was started for.
		EXPECT_EQ(ReadFile(c.volume + "/KoraUpgrade.tar.gz"), "archive of " + c.volume);
		EXPECT_FALSE(FileExists(c.volume + "/upd@te/hda1.tgz"));
	}
}

TEST(UpdaterRun, SuccessfulRunEndsInPhaseR) {
	StagePackage("/volume1/pkg");
	WriteFile("/volume1/pkg/b@ckup/mtd_zImage", "saved");
	ASSERT_EQ(chmod("/volume1/pkg/b@ckup", 0700), 0);  // root's own, as an earlier run left it
	RunResult r = RunPackage("/volume1/pkg");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
	EXPECT_TRUE(FileExists("/.NormalShutdown"));
	EXPECT_FALSE(FileExists("/volume1/pkg/b@ckup"));
	std::string log = ReadFile("/var/log/koraupdate.log");
	EXPECT_NE(log.find("\tCongratulation!! The update has been completed!!\n"), std::string::npos);
	EXPECT_TRUE(SyslogHas("Congratulation!! The update has been completed!!"));
	EXPECT_TRUE(SyslogHas("This is not vinto, gszDevMtdPartition=[/dev/mtd7]"));
	EXPECT_TRUE(SyslogHas("number of partitions = [8]"));
	EXPECT_TRUE(SyslogHas("remove the saved copy [/volume1/pkg/b@ckup]"));
	// The package was analysed; it brings no images: every partition saved, none written.
	EXPECT_NE(log.find("\tUpgrade from version 2.1.GM.903 to version 2.1.GM.950\n"),
	          std::string::npos)
	    << log;
	EXPECT_TRUE(SyslogHas("UPDTDoPatch: skip updating [zImage]"));
	EXPECT_FALSE(SyslogContains("Try to Erase MTD Partition"));
}

TEST(UpdaterRun, LogLinesCarryTheLocalTime) {
	RunUpdater({"-h"});
	std::string log = ReadFile("/var/log/koraupdate.log");
	// "2009/01/31 23:59:58\tStart of the update...\n"
	ASSERT_GE(log.size(), 20u);
	EXPECT_EQ(log[4], '/');
	EXPECT_EQ(log[7], '/');
	EXPECT_EQ(log[10], ' ');
	EXPECT_EQ(log[13], ':');
	EXPECT_EQ(log[19], '\t');
}

TEST(UpdaterRun, LogIsEmptiedOnlyPastTenThousandBytes) {
	struct Case {
		size_t size;
		bool kept;
	} cases[] = {{10000, true}, {10001, false}};
	for (const auto &c : cases) {
		WriteFile("/var/log/koraupdate.log", std::string(c.size - 1, 'x') + "\n");
		RunUpdater({"-h"});
		std::string log = ReadFile("/var/log/koraupdate.log");
		EXPECT_EQ(log.size() > c.size, c.kept) << c.size;
		EXPECT_NE(log.find("\tStart of the update...\n"), std::string::npos) << c.size;
	}
}

TEST(UpdaterRun, DriverBufferAnswerDecidesTheRun) {
	struct Case {
		const char *kernel;     // behaviour of system call 405
		int status;
		std::string progress;   // the progress file after the run
		std::string message;    // /tmp/update.message, "" when none
	} cases[] = {
		{"errno 12\n", 23, Line("A:-23:", 6),
		 "extramsg=\"Please reboot the system and upgrade immediately.\"\n"},
		{"enosys\n", 0, Line("R:0:", 8), ""},  // a kernel without the call updates
	};
	for (const auto &c : cases) {
		unlink("/tmp/update.message");
		unlink("/sim/syscall.log");
		StagePackage("/volume1/pkg");
		WriteFile("/sim/syscall-405", c.kernel);
		RunResult r = RunPackage("/volume1/pkg");
		EXPECT_EQ(r.status, c.status) << c.kernel;
		EXPECT_EQ(ReadProgress(), c.progress) << c.kernel;
		EXPECT_EQ(ReadFile("/tmp/update.message"), c.message) << c.kernel;
		// The buffer is released at the end whatever the answer (the flash type
		// query, 401, comes between when the run goes on).
		std::string calls = ReadFile("/sim/syscall.log");
		EXPECT_EQ(calls.substr(0, 6), "405 1\n") << c.kernel;
		EXPECT_EQ(calls.substr(calls.size() - 6), "405 0\n") << c.kernel;
		// Searched at line starts: the 401 line's argument is an address, whose
		// digits may hold "405".
		EXPECT_EQ(calls.find("\n405 ", 5), calls.size() - 7) << c.kernel;
	}
	EXPECT_TRUE(SyslogContains("fail to malloc mtd driver buffer, error = 12"));
}

// What another user (uid 65534) may have put at /tmp/update.message before a run
// that tells the administrator why it stopped (here: no room for the package).
enum class Planted {
	kNothing,
	kRootsFile,       // an earlier run's file, with a line of its own
	kFifo,            // opened for reading, it would wait for a writer for ever
	kForeignFile,     // the other user's, mode 0666: it could rewrite the message
	kLink,            // to a settings file of root's
	kRootsFileForAll, // root's, but writable by everyone
};

constexpr const char *kNoRoomLine =
	"extramsg=\"System volume is insufficient to extract upgrade patch, please backup all "
	"files and restore to factory default.\"\n";

// A file of the calling user's at `path`, writable by all, with a message of its
// own: 0, or -1.
int PlantOwnFile(const char *path) {
	int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
	if (fd < 0)
		return -1;
	const char text[] = "extramsg=\"mine\"\n";
	bool written = fchmod(fd, 0666) == 0 && write(fd, text, sizeof(text) - 1) == sizeof(text) - 1;
	return close(fd) == 0 && written ? 0 : -1;
}

// Plants `what` as uid 65534 in a child that stays: for the FIFO it waits two
// seconds and then opens it for writing, which frees a reader stuck in open(2), and
// notes that it had to in /tmp/released. The caller ends the child with EndPlanter.
pid_t PlantMessageFile(Planted what) {
	const char *path = "/tmp/update.message";
	switch (what) {
	case Planted::kNothing: return -1;
	case Planted::kRootsFile: WriteFile(path, "other=\"1\"\n", 0644); return -1;
	case Planted::kRootsFileForAll:
		WriteFile(path, "other=\"1\"\n");
		chmod(path, 0666);
		return -1;
	default: break;
	}
	auto plant = [what, path] {
		if (what == Planted::kFifo)
			return mkfifo(path, 0666) == 0;
		if (what == Planted::kLink)
			return symlink("/etc/victim.conf", path) == 0;
		return PlantOwnFile(path) == 0;
	};
	auto release_reader = [what, path] {
		if (what != Planted::kFifo)
			return;
		sleep(2);
		int fd = open(path, O_WRONLY | O_NONBLOCK);  // succeeds only with a reader
		if (fd >= 0) {
			close(fd);  // the reader then reads the end of the file
			close(open("/tmp/released", O_WRONLY | O_CREAT, 0644));
		}
	};
	pid_t child = PlantAsNobody(plant, true, release_reader);
	if (child < 0)
		ADD_FAILURE() << "could not plant the message file";
	return child;
}

TEST(UpdaterRun, MessageFileIsOnlyEverRootsOwn) {
	struct Case {
		const char *label;
		Planted planted;
		std::string message;  // the file after the run
	} cases[] = {
		{"nothing", Planted::kNothing, kNoRoomLine},
		{"root's file", Planted::kRootsFile, std::string("other=\"1\"\n") + kNoRoomLine},
		{"FIFO", Planted::kFifo, kNoRoomLine},
		{"another user's file", Planted::kForeignFile, kNoRoomLine},
		{"link", Planted::kLink, kNoRoomLine},
		{"root's file open to all", Planted::kRootsFileForAll, kNoRoomLine},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		unlink("/tmp/update.message");
		unlink("/tmp/released");
		StagePackage("/volume1/pkg");
		WriteFile("/volume1/pkg/VERSION", VersionText("2", "950", kModel, "99761"));
		WriteFile("/etc/victim.conf", "secret=\"1\"\n");
		pid_t planter = PlantMessageFile(c.planted);
		RunResult r = RunPackage("/volume1/pkg");
		EndPlanter(planter);
		EXPECT_FALSE(FileExists("/tmp/released")) << "the run waited on the FIFO";
		EXPECT_EQ(r.status, 16);
		EXPECT_EQ(ReadProgress(), Line("A:-16:", 6));
		EXPECT_EQ(ReadFile("/tmp/update.message"), c.message);
		struct stat st;
		ASSERT_EQ(lstat("/tmp/update.message", &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_EQ(st.st_mode & 07777, 0644u);
		EXPECT_EQ(ReadFile("/etc/victim.conf"), "secret=\"1\"\n");
	}
}

TEST(UpdaterRun, PackagePathIsNeverReadByTheShell) {
	// Every character of the path reaches mv and rm as data.
	const std::string dir = "/volume1/pkg $(touch /tmp/injected);'x";
	StagePackage(dir);
	WriteFile(dir + "/hda1.tgz", "archive");
	WriteFile(dir + "/b@ckup/mtd_zImage", "saved");
	ASSERT_EQ(chmod((dir + "/b@ckup").c_str(), 0700), 0);  // root's own, as an earlier run left it
	RunResult r = RunPackage(dir);
	EXPECT_EQ(r.status, 0);
	EXPECT_FALSE(FileExists("/tmp/injected"));
	EXPECT_EQ(ReadFile("/volume1/KoraUpgrade.tar.gz"), "archive");
	EXPECT_FALSE(FileExists(dir + "/b@ckup"));
}

TEST(UpdaterRun, SmallFlashEditionChoosesItsLayout) {
	struct Case {
		const char *unique;
		const char *hw_version;  // nullptr: no hardware version file
		const char *device;
	} cases[] = {
		{"sdkdebug", nullptr, "/dev/mtd5"},
		{"model_vinto", nullptr, "/dev/mtd5"},
		{"koralink_x", "1.0-q\n", "/dev/mtd5"},
		{"koralink_x", "1.0-p\n", "/dev/mtd7"},
		{"abcde", "1.0-q\n", "/dev/mtd7"},  // five characters never choose it
		{"_vinto", nullptr, "/dev/mtd5"},
	};
	for (const auto &c : cases) {
		WriteFile("/etc.defaults/korainfo.conf", std::string("unique=\"") + c.unique + "\"\n");
		if (c.hw_version != nullptr)
			WriteFile("/proc/sys/kernel/kora_hw_version", c.hw_version);
		ClearSyslog();
		RunOptions opt;
		opt.argv0 = "updater";  // no package: the run stops right after the choice
		RunUpdater({}, opt);
		std::string expected = std::string(c.device[8] == '5' ? "This is vinto" : "This is not vinto") +
		                       ", gszDevMtdPartition=[" + c.device + "]";
		EXPECT_TRUE(SyslogHas(expected)) << c.unique;
	}
}

// The model edition decides the flash layout; a defaults file that cannot be read
// stops the run before anything else: no package, no driver buffer, no flash.
// The model edition test answers -1 for a defaults file that cannot be read; the
// driver's side is also covered by Driver.UnknownModelEditionStopsBeforeAnyFlashAccess.
TEST(UpdaterRun, UnreadableModelSettingsStopBeforeTheFlash) {
	StagePackage("/volume1/pkg");
	std::filesystem::remove("/etc.defaults/korainfo.conf");
	std::filesystem::create_directories("/etc.defaults/korainfo.conf");
	RunResult r = RunPackage("/volume1/pkg");
	EXPECT_EQ(r.status, 8);
	EXPECT_EQ(ReadProgress(), Line("A:-8:", 6));
	EXPECT_FALSE(FileExists("/sim/syscall.log"));
	EXPECT_FALSE(SyslogContains("This is"));
	EXPECT_FALSE(SyslogContains("KORAMTD"));
}

}  // namespace
