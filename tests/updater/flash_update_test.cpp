// Whole update runs on RedBoot flash in the sandbox, as the appliance runs them:
// the updater started from its package directory, its images written onto the
// simulated flash, each write read back, a failure rolled back from b@ckup. Each
// case checks what the flash, the FIS directory, the package and the report files
// hold afterwards.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run/driver.h"
#include "updater/flash_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPackage = "/volume1/upd@te";

// A run with every line written to the progress file, in order.
struct TracedRun {
	int status = -1;
	std::vector<std::string> progress;  // "P:60:" ... (blanks dropped)
};

// Runs the updater installed in `dir` under strace, which records each write to
// the progress file.
TracedRun RunTraced(const std::string &dir, const std::vector<std::string> &args = {}) {
	WriteFile(dir + "/updater", ReadFile(UpdaterPath()), 0755);
	// A sanitizer build's leak check cannot trace a process that strace traces: it
	// is left out of this one run (env passes the setting on; other builds ignore it).
	std::vector<std::string> argv = {"ASAN_OPTIONS=detect_leaks=0",
	                                 "/usr/bin/strace", "-qq", "-f", "-e", "trace=write", "-P",
	                                 "/tmp/update.progress", "-o", "/tmp/progress.trace",
	                                 dir + "/updater"};
	argv.insert(argv.end(), args.begin(), args.end());
	TracedRun run;
	run.status = Run("/usr/bin/env", argv).status;
	for (const std::string &line : LinesWith(ReadFile("/tmp/progress.trace"), "write(")) {
		size_t open = line.find('"'), close = line.find(' ', open);
		run.progress.push_back(line.substr(open + 1, close - open - 1));
	}
	return run;
}

// The progress lines of a successful run over a directory of `entries` entries:
// A 0/10/100, P 0/10/20, 30 + 5 per saved partition, 60, then rising to 100 with
// the bytes written and read back, P 100, C 0/100, R 0 (twice: the last line).
void ExpectSuccessfulProgress(const std::vector<std::string> &lines, int entries) {
	std::vector<std::string> head = {"A:0:", "A:10:", "A:100:", "P:0:", "P:10:", "P:20:"};
	for (int i = 0; i < entries; ++i)
		head.push_back("P:" + std::to_string(30 + 5 * i) + ":");
	head.push_back("P:60:");
	const std::vector<std::string> tail = {"P:100:", "C:0:", "C:100:", "R:0:", "R:0:"};
	ASSERT_GT(lines.size(), head.size() + tail.size());
	EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
	EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
	int last = 60;
	for (size_t i = head.size(); i + tail.size() < lines.size(); ++i) {
		ASSERT_EQ(lines[i].substr(0, 2), "P:") << lines[i];
		int value = std::stoi(lines[i].substr(2));
		EXPECT_GT(value, last) << "line " << i << ": " << lines[i];  // each value once, rising
		last = value;
	}
	EXPECT_EQ(last, 100);
}

// What one partition must hold after a run.
struct Expected {
	uint32_t start;
	uint32_t size;
	std::string image;  // "": the partition is as it was
};

// The flash after a run: each partition of `flash` where `expected` puts it (the
// FIS entry, the kernel's device and the chip agree), holding its new image
// followed by 0xFF, or byte for byte what it held in `before`.
void ExpectFlash(const FlashTable &flash, const std::string &before,
                 const std::map<std::string, Expected> &expected) {
	std::string chip = ReadChip();
	std::vector<FISDIRENTRY> directory = ReadFisDirectory(flash.fis_device);
	ASSERT_EQ(directory.size(), flash.parts.size());
	for (size_t i = 0; i < flash.parts.size(); ++i) {
		const FlashPart &part = flash.parts[i];
		const FISDIRENTRY &entry = directory[i];
		ASSERT_EQ(EntryName(entry), part.name);
		auto it = expected.find(part.name);
		if (it == expected.end()) {
			EXPECT_EQ(entry.flash_base, part.start) << part.name;
			EXPECT_EQ(entry.size, part.size) << part.name;
			if (part.name != "FIS Directory") {
				EXPECT_TRUE(PartOfChip(chip, flash, part.start, part.size) ==
				            PartOfChip(before, flash, part.start, part.size))
				    << part.name << " changed";
			}
			continue;
		}
		const Expected &e = it->second;
		EXPECT_EQ(entry.flash_base, e.start) << part.name;
		EXPECT_EQ(entry.size, e.size) << part.name;
		EXPECT_EQ(entry.data_length, e.image.size()) << part.name;
		std::string held = ReadPartition(static_cast<int>(i));  // the kernel's range
		EXPECT_EQ(held.size(), e.size) << part.name;
		EXPECT_TRUE(held == PartOfChip(chip, flash, e.start, e.size))
		    << part.name << ": the device and the chip disagree";
		EXPECT_TRUE(held == e.image + std::string(e.size - e.image.size(), '\xFF'))
		    << part.name << " does not hold its image followed by 0xFF";
	}
}

// A successful run leaves the package's traces: archive moved, b@ckup gone, marker.
void ExpectSuccessTraces(const std::string &dir) {
	EXPECT_FALSE(FileExists(dir + "/b@ckup"));
	EXPECT_FALSE(FileExists(dir + "/hda1.tgz"));
	EXPECT_EQ(ReadFile("/volume1/KoraUpgrade.tar.gz"), "new system files");
	EXPECT_TRUE(FileExists("/.NormalShutdown"));
	EXPECT_TRUE(SyslogHas("Congratulation!! The update has been completed!!"));
}

// New kernel and ramdisk images on both layouts: the standard flash and the small
// flash whose chip ends at the top of the 32-bit address space.
TEST(FlashUpdate, BothLayoutsGetTheirNewKernelAndRamdisk) {
	struct Case {
		Edition edition;
		FlashTable flash;
		uint32_t kernel_start, kernel_size, ramdisk_start, ramdisk_size;
		const char *logged;
	} cases[] = {
		{Edition::kStandard, StandardFlash(), 0xFFC40000, 0x100000, 0xFFD40000, 0x100000,
		 "This is not vinto, gszDevMtdPartition=[/dev/mtd7]"},
		{Edition::kSmallFlash, SmallFlash(), 0xFFE00000, 0xD0000, 0xFFF40000, 0xB0000,
		 "flashsize = 0x00200000, eraseblock = 0x00010000"},
	};
	for (const auto &c : cases) {
		std::string at = c.logged;
		ClearSyslog();
		std::filesystem::remove_all(kPackage);
		unlink("/.NormalShutdown");
		StageInstalledSystem(c.edition);
		FlashTable flash = WithContents(c.flash);
		BuildDevices(flash);
		std::string before = ReadChip();
		std::string kernel = ImageBytes(0xC5EDA, 1), ramdisk = ImageBytes(0xAEE2C, 2);
		StagePackage(kPackage, {{"zImage", kernel}, {"rd.bin", ramdisk}});

		TracedRun run = RunTraced(kPackage);
		EXPECT_EQ(run.status, 0) << at;
		ExpectSuccessfulProgress(run.progress, static_cast<int>(flash.parts.size()));
		ExpectFlash(flash, before,
		            {{"zImage", {c.kernel_start, c.kernel_size, kernel}},
		             {"rd.gz", {c.ramdisk_start, c.ramdisk_size, ramdisk}}});
		ExpectSuccessTraces(kPackage);
		EXPECT_TRUE(SyslogHas(c.logged)) << at;
		EXPECT_TRUE(SyslogHas("UPDTDoPatch: Finish updating [rd.gz]")) << at;
	}
	// Saved first, by the updater itself (a name with a blank as it is).
	EXPECT_TRUE(SyslogContains("): save [/dev/mtd4] into [/volume1/upd@te/b@ckup/mtd_RedBoot Config]"));
}

// The kernel needs one erase block more than its partition has. The boot loader has
// the most room to spare but never gives; the ramdisk gives the block and moves
// behind the kernel; the FIS directory and the kernel's partition table agree.
TEST(FlashUpdate, ImageOneBlockTooLargeRepartitions) {
	StageInstalledSystem(Edition::kStandard);
	FlashTable flash = WithContents(StandardFlash());
	flash.parts[0].contents = ImageBytes(0x10000, 9);  // RedBoot: 1 of 4 blocks used
	BuildDevices(flash);
	std::string before = ReadChip();
	std::string kernel = ImageBytes(0x100001, 5);           // 17 blocks for 16
	std::string ramdisk = ImageBytes(14 * 0x10000 - 7, 6);  // 2 spare
	std::string libraries = ImageBytes(15 * 0x10000, 7);    // 1 spare
	StagePackage(kPackage, {{"zImage", kernel}, {"rd.bin", ramdisk}, {"AllLib.tgz", libraries}});

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(SyslogContains("): NEED RESIZE THE PARTITION"));
	ExpectFlash(flash, before,
	            {{"zImage", {0xFFC40000, 0x110000, kernel}},
	             {"rd.gz", {0xFFD50000, 0xF0000, ramdisk}},
	             {"AllLib.tgz", {0xFFE40000, 0x100000, libraries}}});
	ExpectSuccessTraces(kPackage);
}

// The first write of the kernel stores one bit wrong: the read-back finds it, the
// second attempt writes it right.
TEST(FlashUpdate, BitFlipOnTheFirstWriteIsCaughtAndRewritten) {
	StageInstalledSystem(Edition::kStandard);
	FlashTable flash = WithContents(StandardFlash());
	flash.faults = {"write mtd1 1 flip"};
	BuildDevices(flash);
	std::string before = ReadChip();
	std::string kernel = ImageBytes(0xC5EDA, 1);
	StagePackage(kPackage, {{"zImage", kernel}});

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(SyslogContains("compare file [/volume1/upd@te/zImage] vs [/dev/mtd1] error at offset 0x0"));
	EXPECT_TRUE(SyslogContains("(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), [0/3]..."));
	EXPECT_TRUE(SyslogContains("(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), [1/3]..."));
	EXPECT_FALSE(SyslogContains("Partition(/dev/mtd1), [2/3]"));
	ExpectFlash(flash, before, {{"zImage", {0xFFC40000, 0x100000, kernel}}});
	ExpectSuccessTraces(kPackage);
}

// A package of a new kernel and ramdisk in `dir` whose ramdisk cannot be written:
// the first write of each of its three attempts stores a wrong bit (after the
// kernel was written and re-entered), and `more` faults besides. The flash as it
// was before the run.
struct FailingRamdisk {
	FlashTable flash;
	std::string before;
};
FailingRamdisk StageFailingRamdisk(const std::string &dir, const std::vector<std::string> &more = {}) {
	StageInstalledSystem(Edition::kStandard);
	FailingRamdisk staged{WithContents(StandardFlash()), ""};
	std::string kernel = ImageBytes(0xC5EDA, 1), ramdisk = ImageBytes(0xAEE2C, 2);
	size_t blocks = (ramdisk.size() + 16383) / 16384;  // 16 KiB writes an attempt
	for (size_t attempt = 0; attempt < 3; ++attempt)
		staged.flash.faults.push_back("write mtd2 " + std::to_string(1 + attempt * blocks) + " flip");
	staged.flash.faults.insert(staged.flash.faults.end(), more.begin(), more.end());
	BuildDevices(staged.flash);
	staged.before = ReadChip();
	StagePackage(dir, {{"zImage", kernel}, {"rd.bin", ramdisk}});
	return staged;
}

TEST(FlashUpdate, ThreeFailedAttemptsRollBackToTheOldFlash) {
	std::string before = StageFailingRamdisk(kPackage).before;

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 20) << r.err;
	EXPECT_EQ(ReadProgress(), "P:-20:      ");
	EXPECT_TRUE(SyslogContains("(UPDTDoPatch) Try to Update [/dev/mtd2] 3 counts failed ..."));
	EXPECT_TRUE(SyslogHas("UPDTDoPatch: Finish updating [zImage]"));
	// Every partition and the FIS directory as they were.
	EXPECT_TRUE(ReadChip() == before) << "the chip differs from the start";
	EXPECT_TRUE(SyslogContains("UPDTRollBack("));
	EXPECT_TRUE(SyslogContains("): write [/dev/mtd1] from [/volume1/upd@te/b@ckup/mtd_zImage], 1048576 bytes"));
	EXPECT_TRUE(SyslogHas("UPDTRollBack: skip recoverying [AllLib.tgz]"));
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
	EXPECT_TRUE(FileExists(std::string(kPackage) + "/hda1.tgz"));
	EXPECT_FALSE(FileExists("/.NormalShutdown"));
}

// The rollback itself fails (the kernel's partition cannot be erased again): the
// saved copy is then the only one, so it stays whole and the user is told.
TEST(FlashUpdate, RollbackThatFailsKeepsTheSavedCopy) {
	// The kernel's first erase is the writing's, the second the rollback's.
	auto [flash, before] = StageFailingRamdisk(kPackage, {"erase mtd1 2 errno 5"});

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 20) << r.err;
	EXPECT_TRUE(SyslogHas("main: UPDTRollBack() fail"));
	for (const FlashPart &part : flash.parts)
		EXPECT_TRUE(ReadFile(std::string(kPackage) + "/b@ckup/mtd_" + part.name) ==
		            PartOfChip(before, flash, part.start, part.size))
		    << part.name << ": saved copy not whole";
	EXPECT_NE(ReadFile("/tmp/update.message").find("could not be restored completely"),
	          std::string::npos);
	EXPECT_NE(ReadFile("/var/log/koraupdate.log").find("its saved copy stays in /volume1/upd@te/b@ckup"),
	          std::string::npos);

	// The update started again (the faults now spent) must not save the half-written
	// flash over that only copy: it puts the old flash back from it first, then
	// updates as any run does.
	ClearSyslog();
	r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(SyslogContains("an earlier update did not finish: the old flash is put back from "
	                           "/volume1/upd@te/b@ckup first"));
	EXPECT_TRUE(SyslogContains("the old flash is back and read back whole"));
	EXPECT_FALSE(SyslogContains("is the only copy of a flash"));
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
	std::vector<FISDIRENTRY> dir = ReadFisDirectory(7);
	ASSERT_EQ(dir.size(), flash.parts.size());
	EXPECT_EQ(ReadPartition(1).substr(0, dir[1].data_length),
	          ReadFile(std::string(kPackage) + "/zImage"));
}

// Refusals before the first change to the flash: code 20, and the device log shows
// that nothing but opens, reads and information requests reached the flash.
TEST(FlashUpdate, LayoutThatCannotBeWrittenIsRefusedUntouched) {
	struct Case {
		const char *name;
		Edition edition;
		std::map<std::string, size_t> images;  // file name, size
		const char *logged;                    // part of the message that says why
	} cases[] = {
		{"no donor has room", Edition::kStandard, {{"zImage", 0x340000}}, "): negative balance"},
		{"moved partition without an image (tie: rd.gz gives before AllLib.tgz)",
		 Edition::kStandard, {{"zImage", 0x100001}},
		 "partition [rd.gz] is to be written but its image [/volume1/upd@te/rd.bin] cannot be read"},
		{"grown kernel would cover the fixed vendor partition", Edition::kSmallFlash,
		 {{"zImage", 0xD0001}}, "partition [zImage] cannot be written at 0xFFE00000 size 0x000E0000: "
		                        "overlaps partition [vendor]"},
		{"fixed partition's image does not fit", Edition::kStandard,
		 {{"zImage", 0x1000}, {"rd.bin", 0x1000}, {"AllLib.tgz", 0x1000}, {"vendor", 0x10001}},
		 "partition [vendor] cannot be written from [/volume1/upd@te/vendor]: 65537 bytes, 65537 "
		 "expected, room for 65536"},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		unlink("/tmp/update.message");
		StageInstalledSystem(c.edition);
		FlashTable flash = c.edition == Edition::kStandard ? StandardFlash() : SmallFlash();
		BuildDevices(flash);
		std::string before = ReadChip();
		std::map<std::string, std::string> images;
		for (const auto &[file, size] : c.images)
			images[file] = ImageBytes(size, 1);
		std::filesystem::remove_all(kPackage);
		StagePackage(kPackage, images);

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 20) << c.name;
		EXPECT_TRUE(SyslogContains(c.logged)) << c.name;
		EXPECT_TRUE(ReadChip() == before) << c.name;
		for (const char *change : {" geometry ", " unlock ", " erase ", " write ", " fisentry "})
			EXPECT_TRUE(DeviceLogLines(change).empty()) << c.name << ": " << change;
		EXPECT_TRUE(SyslogContains("nothing was changed on the flash, nothing to restore")) << c.name;
		EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup")) << c.name;
		EXPECT_FALSE(FileExists("/tmp/update.message")) << c.name;
	}
}

// Package directories whose names the shell would read: saved and restored all the
// same, and nothing of the name runs. A command that would not fit its buffer is
// not run at all.
TEST(FlashUpdate, PackageDirectoryNamesReachDdAsData) {
	const std::string dir = "/volume1/pkg \"$(touch /tmp/injected)\";`x`'y";
	auto [flash, before] = StageFailingRamdisk(dir);

	RunResult r = RunPackage(dir);
	EXPECT_EQ(r.status, 20) << r.err;
	EXPECT_TRUE(ReadChip() == before);  // saved and written back through the quoted paths
	EXPECT_FALSE(FileExists("/tmp/injected"));
	EXPECT_FALSE(FileExists(dir + "/b@ckup"));
	EXPECT_TRUE(SyslogContains("): save [/dev/mtd6] into [/volume1/pkg \"$(touch /tmp/injected)\";`x`'y/b@ckup/"
	                           "mtd_RedBoot Config]"));

	ClearSyslog();
	const std::string deep = "/volume1/" + std::string(200, 'd');
	BuildDevices(flash);
	StagePackage(deep, {{"zImage", ImageBytes(0x1000, 1)}});
	r = RunPackage(deep);
	EXPECT_EQ(r.status, 15);
	EXPECT_TRUE(SyslogContains("command too long, not run"));
	EXPECT_FALSE(FileExists(deep + "/b@ckup"));
	EXPECT_TRUE(ReadChip() == before);
}

// A group update saves nothing and writes all the same.
TEST(FlashUpdate, GroupUpdateWritesWithoutSaving) {
	StageInstalledSystem(Edition::kStandard);
	FlashTable flash = WithContents(StandardFlash());
	BuildDevices(flash);
	std::string before = ReadChip();
	std::string kernel = ImageBytes(0x20000, 8);
	StagePackage(kPackage, {{"zImage", kernel}});

	RunOptions opt;
	opt.argv0 = std::string(kPackage) + "/updater";
	RunResult r = RunUpdater({"-g"}, opt);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_FALSE(SyslogContains("b@ckup/mtd_"));
	ExpectFlash(flash, before, {{"zImage", {0xFFC40000, 0x100000, kernel}}});
	ExpectSuccessTraces(kPackage);
}

// The legacy small-flash model's damaged FIS directory is repaired before the flash
// phase when the analysis asks for it: the run then updates on the repaired
// directory; a repair that cannot finish ends the run with 20 and the old
// directory back, before anything is saved.
TEST(FlashUpdate, FisDirectoryRepairBeforeTheFlashPhase) {
	struct Case {
		const char *fault;  // "" for none
		int status;
		std::string progress;
	} cases[] = {{"", 0, "R:0:        "}, {"write mtd5 1 errno 5", 20, "A:-20:      "}};
	for (const auto &c : cases) {
		ClearSyslog();
		std::filesystem::remove_all(kPackage);
		StageInstalledSystem(Edition::kSmallFlash);
		FlashTable flash = SmallFlash();
		flash.fis_device = -1;
		flash.parts[5].contents = "damaged " + std::string(600, 'd');
		if (*c.fault != '\0')
			flash.faults = {c.fault};
		BuildDevices(flash);
		std::string before = ReadChip();
		std::string kernel = ImageBytes(0x10000, 3);
		StagePackage(kPackage, {{"zImage", kernel}});

		// The analysis of the installed build asks for the repair.
		int status = RunInChild([] {
			gUpdateState.fRepairFisDir = 1;
			std::string argv0 = std::string(kPackage) + "/updater";
			char *argv[] = {argv0.data(), nullptr};
			return kora::updater::run_updater(1, argv, kora::updater::product_stages());
		});
		EXPECT_EQ(status, c.status) << c.fault;
		EXPECT_EQ(ReadProgress(), c.progress) << c.fault;
		if (c.status != 0) {
			EXPECT_TRUE(ReadChip() == before) << c.fault;
			EXPECT_FALSE(SyslogContains("number of partitions")) << c.fault;
			continue;
		}
		std::vector<FISDIRENTRY> dir = ReadFisDirectory(5);
		ASSERT_EQ(dir.size(), 6u);
		EXPECT_EQ(EntryName(dir[1]), "zImage");
		EXPECT_EQ(dir[1].data_length, kernel.size());
		EXPECT_EQ(dir[0].data_length, 0x3A448u);  // the built-in directory's
		EXPECT_TRUE(ReadPartition(1).substr(0, kernel.size()) == kernel);
	}
}

// An image in the package that is a FIFO: refused as not a regular file before
// anything is opened for writing, with 20 and the flash as it was (it never blocks).
TEST(FlashUpdate, ImageThatIsAFifoIsRefusedUntouched) {
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(StandardFlash());
	std::string before = ReadChip();
	StagePackage(kPackage, {{"zImage", ImageBytes(0x1000, 1)}});
	ASSERT_EQ(mkfifo((std::string(kPackage) + "/rd.bin").c_str(), 0644), 0);

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 20) << r.err;
	EXPECT_TRUE(SyslogContains("partition [rd.gz] cannot be written from [/volume1/upd@te/rd.bin]"));
	EXPECT_TRUE(ReadChip() == before);
	for (const char *change : {" geometry ", " unlock ", " erase ", " write ", " fisentry "})
		EXPECT_TRUE(DeviceLogLines(change).empty()) << change;
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
}

// One updater at a time: while another holds the run lock, an updater refuses with
// 14 before it writes a progress line, the log or the flash.
TEST(FlashUpdate, SecondUpdaterRefusesWhileOneRuns) {
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(StandardFlash());
	std::string before = ReadChip();
	StagePackage(kPackage, {{"zImage", ImageBytes(0x1000, 1)}});
	WriteFile("/tmp/update.progress", "P:60:       ");
	int held = open("/var/run/updater.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);
	ASSERT_EQ(ftruncate(held, 0), 0);
	ASSERT_EQ(pwrite(held, "4242\n", 5, 0), 5);

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 14) << r.err;
	EXPECT_TRUE(SyslogContains("another update is running (pid 4242), nothing was done"));
	EXPECT_EQ(ReadFile("/tmp/update.progress"), "P:60:       ");
	EXPECT_FALSE(SyslogContains("Start of the updater"));
	EXPECT_TRUE(ReadChip() == before);
	EXPECT_TRUE(DeviceLogLines(" open ").empty());

	close(held);  // the first run ends: the next one updates
	r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
}

// The run that finds the saved copy in use cannot put the old flash back (the
// kernel's partition cannot be erased at all now): it stops with 15 before anything
// else, b@ckup stays whole and marked, and the log and the message file say so.
TEST(FlashUpdate, RestoreThatFailsStopsWith15AndKeepsTheSavedCopy) {
	auto [flash, before] = StageFailingRamdisk(kPackage, {"erase mtd1 2 errno 5"});
	ASSERT_EQ(RunPackage(kPackage).status, 20);
	InjectFault("erase mtd1 * errno 5");
	ClearSyslog();
	unlink("/tmp/update.message");

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 15) << r.err;
	EXPECT_EQ(ReadProgress(), "A:-15:      ");
	EXPECT_TRUE(SyslogContains("restore_saved_flash(") );
	EXPECT_TRUE(SyslogContains("fail to put [/dev/mtd1] back from [/volume1/upd@te/b@ckup/mtd_zImage] in 3 attempts"));
	EXPECT_FALSE(SyslogContains("number of partitions"));  // nothing else was done
	EXPECT_NE(ReadFile("/var/log/koraupdate.log").find("the old flash could not be put back from the saved copy"),
	          std::string::npos);
	EXPECT_NE(ReadFile("/tmp/update.message").find("could not be put back from its saved copy"), std::string::npos);
	EXPECT_TRUE(FileExists(std::string(kPackage) + "/b@ckup/in-use"));
	for (const FlashPart &part : flash.parts)
		EXPECT_TRUE(ReadFile(std::string(kPackage) + "/b@ckup/mtd_" + part.name) ==
		            PartOfChip(before, flash, part.start, part.size))
		    << part.name << ": the saved copy changed";
}


// Whether the device's blocks are write-protected, as the kernel answers: 1, 0, -1.
int LockState(const char *device) {
	int fd = open(device, O_RDONLY | O_CLOEXEC);
	mtd_info_user info{};
	int state = -1;
	if (fd >= 0 && ioctl(fd, MEMGETINFO, &info) == 0) {
		erase_info_user whole{0, info.size};
		state = ioctl(fd, MEMISLOCKED, &whole);
	}
	if (fd >= 0)
		close(fd);
	return state;
}

// The writing unlocks the partitions it writes; a rollback locks again those that
// were write-protected before (the kernel's), and leaves the others as they were.
TEST(FlashUpdate, RollbackLocksAgainWhatWasLocked) {
	StageInstalledSystem(Edition::kStandard);
	FlashTable flash = WithContents(StandardFlash());
	flash.parts[1].locked = true;  // zImage
	std::string ramdisk = ImageBytes(0xAEE2C, 2);
	size_t blocks = (ramdisk.size() + 16383) / 16384;
	for (size_t attempt = 0; attempt < 3; ++attempt)  // the ramdisk never reads back right
		flash.faults.push_back("write mtd2 " + std::to_string(1 + attempt * blocks) + " flip");
	BuildDevices(flash);
	std::string before = ReadChip();
	ASSERT_EQ(LockState("/dev/mtd1"), 1);
	ASSERT_EQ(LockState("/dev/mtd2"), 0);
	StagePackage(kPackage, {{"zImage", ImageBytes(0xC5EDA, 1)}, {"rd.bin", ramdisk}});

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 20) << r.err;
	EXPECT_TRUE(ReadChip() == before);
	EXPECT_EQ(LockState("/dev/mtd1"), 1) << "the kernel's partition stays unprotected";
	EXPECT_EQ(LockState("/dev/mtd2"), 0);
}

}  // namespace
