// An update cut off by a power loss (the updater killed at a flash write, after its
// saved copy was marked in use), finished by the next run on both flash types: only
// a saved copy that proves itself against its mark is ever written back, the next
// run finds the unfinished one from any package directory and finishes it before it
// looks at its own package, and nothing a local user plants (copies, marks, a FIFO
// for the progress file) steers or stops it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "flash/digest.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/flash.hpp"
#include "support/planter.hpp"
#include "updater/flash_fixture.hpp"
#include "updater/interrupted_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPackage = "/volume1/upd@te";
constexpr const char *kRecord = "/etc/updater.unfinished";

// What a damage does to a saved copy.
struct Damage {
	const char *name;
	void (*apply)(const std::string &path, const std::string &bytes);
	const char *logged;  // what the run says of the copy
};

const Damage kDamages[] = {
	{"missing", [](const std::string &path, const std::string &) { unlink(path.c_str()); }, "] is missing"},
	{"truncated",
	 [](const std::string &path, const std::string &bytes) {
		 WriteFile(path, bytes.substr(0, bytes.size() / 2), 0600);
	 },
	 "] holds "},  // ... half its bytes, its mark says all
	{"one byte changed",
	 [](const std::string &path, const std::string &bytes) {
		 std::string changed = bytes;
		 changed[changed.size() / 3] ^= 0x01;
		 WriteFile(path, changed, 0600);
	 },
	 "] does not hold what its mark says (its SHA-256 differs)"},
	{"linked to root's file of the same bytes",
	 [](const std::string &path, const std::string &bytes) {
		 WriteFile("/volume1/elsewhere", bytes, 0600);
		 unlink(path.c_str());
		 EXPECT_EQ(symlink("/volume1/elsewhere", path.c_str()), 0);
	 },
	 "] is a link, never used"},
};

class DamagedCopy : public testing::TestWithParam<std::tuple<UpdateFlash, const char *>> {};

INSTANTIATE_TEST_SUITE_P(
	Copies, DamagedCopy,
	testing::Combine(testing::Values(UpdateFlash::kRedBoot, UpdateFlash::kSecond), testing::Values("RedBoot", "koracfg")),
	[](const testing::TestParamInfo<std::tuple<UpdateFlash, const char *>> &param) {
		return UpdateFlashName(std::get<0>(param.param)) + "_" + std::get<1>(param.param);
	});

// A damaged copy of the boot loader or of a configuration partition: the next run
// writes nothing (the flash byte for byte as the killed run left it), stops with 15,
// keeps the mark and says which copy failed. The copy put right, the run finishes
// the killed one and updates.
TEST_P(DamagedCopy, NeverWrittenBackAndTheFlashStaysAsItWas) {
	auto [type, partition] = GetParam();
	std::string reference = CleanRun(type, "/volume1/clean");
	KilledRun(type, kPackage);
	std::string copy = std::string(kPackage) + "/b@ckup/mtd_" + partition;
	std::string bytes = ReadFile(copy), record = ReadFile(kRecord);
	ASSERT_FALSE(bytes.empty());
	for (const Damage &damage : kDamages) {
		SCOPED_TRACE(damage.name);
		damage.apply(copy, bytes);
		std::string before = FlashState(type);
		size_t log_before = DeviceLog().size();
		ClearSyslog();
		unlink("/tmp/update.message");

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 15) << r.err;
		EXPECT_TRUE(FlashState(type) == before) << "the flash changed";
		EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
		EXPECT_TRUE(FileExists(std::string(kPackage) + "/b@ckup/in-use"));
		EXPECT_EQ(ReadFile(kRecord), record);
		EXPECT_TRUE(SyslogContains("the saved copy [" + copy + damage.logged));
		EXPECT_TRUE(SyslogContains("the flash is as the interrupted update left it, nothing was written"));
		EXPECT_NE(ReadFile("/var/log/koraupdate.log").find(copy + damage.logged), std::string::npos);
		EXPECT_NE(ReadFile("/tmp/update.message").find(std::string("the copy mtd_") + partition + " failed its check"),
		          std::string::npos)
		    << ReadFile("/tmp/update.message");
		unlink(copy.c_str());
		WriteFile(copy, bytes, 0600);
	}
	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(FlashState(type) == reference) << "not the new flash";
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
	EXPECT_FALSE(FileExists(kRecord));
}

// Killed after the new division of the second type, then the same package run from
// another volume's package directory: that run puts the old flash back from the
// first directory's copy before anything else, then updates.
TEST(UnfinishedRun, FinishedFromAnotherPackageDirectory) {
	std::string reference = CleanRun(UpdateFlash::kSecond, "/volume1/clean");
	std::string before = KilledRun(UpdateFlash::kSecond, kPackage, "write mtd2 1 kill updater");  // after the new division
	ASSERT_FALSE(FlashState(UpdateFlash::kSecond) == before);
	StagePackage("/volume2/upd@te", InterruptedImages(UpdateFlash::kSecond));
	ClearSyslog();

	RunOptions opt;
	opt.argv0 = "updater";  // started without a path: upd@te of the volume given
	RunResult r = RunUpdater({"-v", "/volume2"}, opt);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(SyslogContains("an earlier update did not finish: the old flash is put back from "
	                           "/volume1/upd@te/b@ckup first"));
	EXPECT_TRUE(SyslogContains("the old flash is back and read back whole"));
	EXPECT_TRUE(FlashState(UpdateFlash::kSecond) == reference) << "not the new flash";
	EXPECT_FALSE(FileExists("/volume1/upd@te/b@ckup"));
	EXPECT_FALSE(FileExists("/volume2/upd@te/b@ckup"));
	EXPECT_FALSE(FileExists(kRecord));
}

// After a killed run, a package the analysis refuses (its VERSION gone): the old
// flash is put back all the same, then the run stops with the analysis's code.
TEST(UnfinishedRun, RefusedPackageStillGetsTheOldFlashBack) {
	std::string before = KilledRun(UpdateFlash::kRedBoot, kPackage);
	ASSERT_FALSE(FlashState(UpdateFlash::kRedBoot) == before);
	unlink((std::string(kPackage) + "/VERSION").c_str());

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 7) << r.err;
	EXPECT_TRUE(FlashState(UpdateFlash::kRedBoot) == before) << "not the old flash";
	EXPECT_NE(ReadFile("/var/log/koraupdate.log").find("the old flash is back and read back whole"),
	          std::string::npos);
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
	EXPECT_FALSE(FileExists(kRecord));
}

// A run that cannot use its own package still finishes an unfinished one first: a
// program path too long for the package directory (code 3), and an installed build
// that writes without the driver buffer (up to 350) on a system up for more than 300
// seconds (code 24: the restore asked for the buffer before the analysis decided;
// the update's own writing needs a freshly started system all the same).
TEST(UnfinishedRun, FinishedEvenWhenTheRunThenStops) {
	struct Case {
		const char *name;
		std::string argv0;
		const char *installed_build;
		long uptime;
		int status;
	} cases[] = {
		{"a program path of 300 characters", "/volume1/" + std::string(300, 'p') + "/updater", "950", -1, 3},
		{"build 350 up for 301 seconds", std::string(kPackage) + "/updater", "350", 301, 24},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::filesystem::remove_all(kPackage);
		std::string before = KilledRun(UpdateFlash::kRedBoot, kPackage);
		WriteFile("/etc.defaults/VERSION", std::string("majorversion=\"2\"\nminorversion=\"2\"\nbuildphase=\"GM\"\n"
		                                               "buildnumber=\"") + c.installed_build + "\"\n");
		RunOptions opt;
		opt.argv0 = c.argv0;
		opt.uptime = c.uptime;
		RunResult r = RunUpdater({}, opt);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_TRUE(FlashState(UpdateFlash::kRedBoot) == before) << "not the old flash";
		EXPECT_FALSE(FileExists(kRecord));
		EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
	}
}

// A genuine copy marked in use, root's and whole, that the record does not name (no
// record: an older copy brought back, or a run cut off where /etc did not survive;
// a record naming another mark: an older copy in the place of the recorded one) is
// never written: the run stops with 15 before the flash is touched and says why.
TEST(UnfinishedRun, CopyTheRecordDoesNotNameIsNeverWritten) {
	struct Case {
		const char *name;
		void (*change_record)();
		const char *logged;
	} cases[] = {
		{"no record", [] { unlink(kRecord); },
		 "the saved copy /volume1/upd@te/b@ckup is marked in use, but no record of an unfinished update names it: it "
		 "is never written"},
		{"a record naming another mark",
		 [] { WriteFile(kRecord, std::string(kPackage) + "\nin-use " + std::string(64, 'e') + "\n", 0600); },
		 "the mark of the saved copy /volume1/upd@te/b@ckup is not the one that [/etc/updater.unfinished] names"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::filesystem::remove_all(kPackage);
		KilledRun(UpdateFlash::kRedBoot, kPackage);
		c.change_record();
		std::string before = FlashState(UpdateFlash::kRedBoot);
		size_t log_before = DeviceLog().size();
		ClearSyslog();

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 15) << r.err;
		EXPECT_TRUE(FlashState(UpdateFlash::kRedBoot) == before);
		EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
		EXPECT_TRUE(SyslogContains(c.logged));
		EXPECT_TRUE(FileExists(std::string(kPackage) + "/b@ckup/in-use"));
		EXPECT_NE(ReadFile("/tmp/update.message").find("Nothing was written"), std::string::npos);
	}
}

// A local user who owns the package directory plants a b@ckup of its own, marked in
// use, with a boot loader of its own (digests and all): never used, flash untouched.
TEST(UnfinishedRun, PlantedCopyInAUsersFolderIsRefused) {
	StageInstalledSystem(Edition::kStandard);
	FlashTable flash = InterruptedFlash(UpdateFlash::kRedBoot);
	BuildDevices(flash);
	const std::string dir = "/volume1/pkg";
	StagePackage(dir, InterruptedImages(UpdateFlash::kRedBoot));
	ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
	std::vector<FISDIRENTRY> entries = ReadFisDirectory(flash.fis_device);
	std::map<std::string, std::string> copies;
	std::string mark = "saved-copy-mark 2\n";
	for (size_t i = 0; i < entries.size(); ++i) {
		std::string bytes = ReadPartition(static_cast<int>(i));
		if (EntryName(entries[i]) == "RedBoot")
			bytes = std::string(bytes.size(), 'P');  // the user's boot loader
		kora::updater::Sha256 whole, data;
		whole.update(bytes.data(), bytes.size());
		data.update(bytes.data(), entries[i].data_length);
		kora::updater::Digest w{}, d{};
		ASSERT_TRUE(whole.finish(&w) && data.finish(&d));
		char numbers[64];
		snprintf(numbers, sizeof(numbers), "0x%08X 0x%08X 0x%08X %zu ", entries[i].flash_base, entries[i].size,
		         entries[i].data_length, bytes.size());
		mark += numbers + kora::updater::digest_hex(w) + " " + kora::updater::digest_hex(d) + " " +
		        EntryName(entries[i]) + "\n";
		copies["mtd_" + EntryName(entries[i])] = bytes;
	}
	pid_t planted = PlantAsNobody(
		[&] {
			if (mkdir((dir + "/b@ckup").c_str(), 0700) != 0)
				return false;
			copies["in-use"] = mark;
			for (const auto &[name, bytes] : copies) {
				FILE *out = fopen((dir + "/b@ckup/" + name).c_str(), "w");
				if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0)
					return false;
			}
			return true;
		},
		false);
	ASSERT_GT(planted, 0);
	std::string before = FlashState(UpdateFlash::kRedBoot);
	size_t log_before = DeviceLog().size();

	RunResult r = RunPackage(dir);
	EXPECT_EQ(r.status, 15) << r.err;
	EXPECT_TRUE(FlashState(UpdateFlash::kRedBoot) == before);
	EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
	EXPECT_TRUE(SyslogContains("the saved copy [/volume1/pkg/b@ckup] belongs to uid 65534, not to root, never used"));
	EXPECT_TRUE(FileExists(dir + "/b@ckup/in-use"));  // not the run's to remove
}

// A record of the unfinished run as an earlier updater wrote it (two lines, no
// directory named), for the copy in `dir` whose mark's SHA-256 is `digest` (any, for
// a copy that is not there).
std::string RecordOf(const std::string &dir, const std::string &digest = std::string(64, '0')) {
	return dir + "\nin-use " + digest + "\n";
}

// The same with the third line this updater writes: `dir`'s b@ckup by device and inode.
std::string PinnedRecordOf(const std::string &dir) {
	struct stat st {};
	if (stat((dir + "/b@ckup").c_str(), &st) != 0)
		return "";
	return RecordOf(dir) + "b@ckup " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
}

// The record of the unfinished run: one that is not root's own, is a link or is not
// of its form (the one line an earlier updater wrote) is never followed, one whose
// saved copy is gone stops the run (15, nothing written), one whose b@ckup holds no
// mark belongs to a run that ended and goes.
TEST(UnfinishedRun, RecordIsUsedOnlyWhenItIsRootsAndItsCopyThere) {
	struct Case {
		const char *name;
		void (*plant)();
		int status;
		const char *logged;
	} cases[] = {
		{"a link",
		 [] {
			 WriteFile("/etc/elsewhere", RecordOf("/volume1/upd@te"), 0600);
			 ASSERT_EQ(symlink("/etc/elsewhere", kRecord), 0);
		 },
		 15, "the record of an unfinished update [/etc/updater.unfinished] is a link"},
		{"another user's",
		 [] {
			 WriteFile(kRecord, RecordOf("/volume1/upd@te"), 0600);
			 ASSERT_EQ(chown(kRecord, 65534, 65534), 0);
		 },
		 15, "[/etc/updater.unfinished] belongs to uid 65534, not to root"},
		{"one line, no state nor digest", [] { WriteFile(kRecord, "/volume1/upd@te\n", 0600); }, 15,
		 "[/etc/updater.unfinished] does not hold a package directory, a state and the digest of its mark"},
		{"its copy gone", [] { WriteFile(kRecord, RecordOf("/volume1/gone"), 0600); }, 15,
		 "the saved copy /volume1/gone/b@ckup of the unfinished update that [/etc/updater.unfinished] names is gone"},
		{"its very b@ckup, unmarked",
		 [] {
			 ASSERT_EQ(mkdir("/volume1/upd@te/b@ckup", 0700), 0);  // as a run makes it
			 WriteFile("/volume1/upd@te/b@ckup/mtd_RedBoot", "old", 0600);
			 ASSERT_EQ(chmod("/volume1/upd@te/b@ckup", 0700), 0);  // root's own, as the backup makes it
			 WriteFile(kRecord, PinnedRecordOf("/volume1/upd@te"), 0600);
		 },
		 0, "the update that [/etc/updater.unfinished] named ended, its record is removed"},
		{"another b@ckup, unmarked",
		 [] {
			 WriteFile("/volume1/upd@te/b@ckup/mtd_RedBoot", "old", 0600);
			 WriteFile(kRecord, PinnedRecordOf("/volume1/upd@te"), 0600);
			 std::filesystem::rename("/volume1/upd@te/b@ckup", "/volume1/upd@te/aside");
			 WriteFile("/volume1/upd@te/b@ckup/mtd_RedBoot", "old", 0600);
		 },
		 15, "that folder is now [/volume1/upd@te/aside]; put that very folder back at [/volume1/upd@te/b@ckup]"},
		{"another b@ckup, unmarked, the copy moved under a name of two lines",
		 [] {
			 WriteFile("/volume1/upd@te/b@ckup/mtd_RedBoot", "old", 0600);
			 WriteFile(kRecord, PinnedRecordOf("/volume1/upd@te"), 0600);
			 std::filesystem::rename("/volume1/upd@te/b@ckup", "/volume1/upd@te/aside\nremove the record");
			 WriteFile("/volume1/upd@te/b@ckup/mtd_RedBoot", "old", 0600);
		 },
		 15, "that folder is now [/volume1/upd@te/aside?remove the record]; put that very folder back"},
		{"two lines (no b@ckup named), its copy unmarked",
		 [] {
			 WriteFile(kRecord, RecordOf("/volume1/upd@te"), 0600);
			 WriteFile("/volume1/upd@te/b@ckup/mtd_RedBoot", "old", 0600);
		 },
		 15, "names no directory and /volume1/upd@te/b@ckup holds no mark"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::filesystem::remove_all(kPackage);
		unlink(kRecord);
		StageInstalledSystem(Edition::kStandard);
		BuildDevices(InterruptedFlash(UpdateFlash::kRedBoot));
		StagePackage(kPackage, InterruptedImages(UpdateFlash::kRedBoot));
		c.plant();
		std::string before = FlashState(UpdateFlash::kRedBoot);
		size_t log_before = DeviceLog().size();
		ClearSyslog();

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_TRUE(SyslogContains(c.logged));
		if (c.status != 0) {
			EXPECT_TRUE(FlashState(UpdateFlash::kRedBoot) == before);
			EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
			EXPECT_TRUE(FileExists(kRecord));
		} else {
			EXPECT_FALSE(FileExists(kRecord));
		}
	}
}

class SwappedFolder : public testing::TestWithParam<std::tuple<UpdateFlash, bool>> {};

INSTANTIATE_TEST_SUITE_P(Flash, SwappedFolder,
                         testing::Combine(testing::Values(UpdateFlash::kRedBoot, UpdateFlash::kSecond), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<UpdateFlash, bool>> &param) {
	                         return UpdateFlashName(std::get<0>(param.param)) +
	                                (std::get<1>(param.param) ? "_Rebooted" : "_Running");
                         });

// A run cut off while it writes the flash (its copy marked and recorded), then the
// package folder's owner, who is not root, swaps b@ckup: "mv b@ckup hidden; mkdir
// b@ckup". With or without a reboot, a run with a package the analysis refuses and
// then one with the good package each stop with 15 before anything is written: the
// record is kept, the half-written flash stays as it is (never taken for the old one,
// never claimed a success), and they say where the copy was and where it lies now.
// Root puts that very folder back: the next run puts the old flash back from it and
// updates.
TEST_P(SwappedFolder, RecordKeptUntilItsVeryCopyIsBack) {
	auto [type, reboot] = GetParam();
	std::string reference = CleanRun(type, "/volume1/clean");
	// Cut off once the flash is half written: on the second type after its new division.
	std::string old_flash = KilledRun(type, kPackage, type == UpdateFlash::kSecond ? "write mtd2 1 kill updater" : "");
	const std::string cut = FlashState(type), record = ReadFile(kRecord);
	ASSERT_FALSE(cut == old_flash);
	const std::string backup = std::string(kPackage) + "/b@ckup", hidden = std::string(kPackage) + "/hidden";
	ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
	ASSERT_GT(PlantAsNobody([&] { return rename(backup.c_str(), hidden.c_str()) == 0 && mkdir(backup.c_str(), 0755) == 0; },
	                        false),
	          0);
	if (reboot)
		RebootFlash(type, InterruptedFlash(type));
	for (bool refused : {true, false}) {
		SCOPED_TRACE(refused ? "the package refused" : "the good package");
		if (refused)
			unlink((std::string(kPackage) + "/VERSION").c_str());
		else
			StagePackage(kPackage, InterruptedImages(type));
		size_t log_before = DeviceLog().size();
		ClearSyslog();
		unlink("/tmp/update.message");

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 15) << r.err;
		EXPECT_TRUE(FlashState(type) == cut) << "the half-written flash changed";
		EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
		EXPECT_EQ(ReadFile(kRecord), record);
		EXPECT_TRUE(FileExists(hidden + "/in-use"));
		EXPECT_FALSE(SyslogContains("Congratulation!!"));
		EXPECT_TRUE(SyslogContains("names was the folder [" + backup + "] (device "));
		EXPECT_TRUE(SyslogContains("another directory is at that name"));
		EXPECT_TRUE(SyslogContains("that folder is now [" + hidden + "]"));
		EXPECT_NE(ReadFile("/tmp/update.message").find("(it is now " + hidden + ")"), std::string::npos)
		    << ReadFile("/tmp/update.message");
	}

	// Root puts the very folder back in its place.
	ASSERT_EQ(rmdir(backup.c_str()), 0);
	ASSERT_EQ(rename(hidden.c_str(), backup.c_str()), 0);
	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(FlashState(type) == reference) << "not the new flash";
	EXPECT_FALSE(FileExists(backup));
	EXPECT_FALSE(FileExists(kRecord));
}

// A run cut off while it writes the flash, its package on a volume (a tmpfs) that
// then goes (a restart, a disk unplugged); a fresh one comes back at the same place.
// At b@ckup's name now lies a folder that is not the copy, without a mark but with
// the recorded device and inode: the owner's own, empty (made and removed until a
// volume that came back with the same device number, numbering its inodes from 1,
// gave it the recorded inode; here the record is written to name the folder, which
// is what that gets him), and root's folders not made as a run makes b@ckup. A
// package the analysis refuses: the run stops with 15, the record kept, the flash
// as the cut left it (never "the update ... ended, its record is removed", never the
// analysis's 7 that claims the old flash).
TEST(UnfinishedRun, FolderWithTheRecordedNumbersIsNotTheCopyOnAVolumeMountedAnew) {
	struct Case {
		const char *name;
		bool (*make)(const std::string &backup);  // the folder at b@ckup's name
		const char *logged;                       // how it differs from the copy
	} cases[] = {
		{"the owner's own, empty",
		 [](const std::string &backup) {
			 return PlantAsNobody([&] { return mkdir(backup.c_str(), 0700) == 0; }, false) > 0;
		 },
		 "but it belongs to uid 65534, not to root"},
		{"root's, mode 0755", [](const std::string &backup) { return mkdir(backup.c_str(), 0755) == 0; },
		 "but it has mode 0755, not 0700"},
		{"root's, mode 0700, another group",
		 [](const std::string &backup) {
			 return mkdir(backup.c_str(), 0700) == 0 && chown(backup.c_str(), 0, 65534) == 0;
		 },
		 "but it belongs to gid 65534, not to root's group"},
	};
	const std::string backup = std::string(kPackage) + "/b@ckup";
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MountTmpfs("/volume1", 4096);
		KilledRun(UpdateFlash::kRedBoot, kPackage);
		const std::string cut = FlashState(UpdateFlash::kRedBoot), killed_record = ReadFile(kRecord);
		const size_t pin = killed_record.find("\nb@ckup ");  // the third line: b@ckup's numbers
		ASSERT_NE(pin, std::string::npos) << killed_record;

		Unbind("/volume1");  // the volume goes, and a fresh one comes back
		MountTmpfs("/volume1", 4096);
		StagePackage(kPackage, InterruptedImages(UpdateFlash::kRedBoot));
		unlink((std::string(kPackage) + "/VERSION").c_str());
		ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
		ASSERT_TRUE(c.make(backup));
		struct stat st {};
		ASSERT_EQ(stat(backup.c_str(), &st), 0);
		std::string record = killed_record.substr(0, pin + 1) + "b@ckup " + std::to_string(st.st_dev) + " " +
		                     std::to_string(st.st_ino) + "\n";
		WriteFile(kRecord, record, 0600);
		size_t log_before = DeviceLog().size();
		ClearSyslog();
		unlink("/tmp/update.message");

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 15) << r.err;
		EXPECT_TRUE(FlashState(UpdateFlash::kRedBoot) == cut) << "the half-written flash changed";
		EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
		EXPECT_EQ(ReadFile(kRecord), record);
		EXPECT_TRUE(FileExists(backup));
		EXPECT_FALSE(SyslogContains("its record is removed"));
		EXPECT_TRUE(SyslogContains("a directory with its device and inode is at that name, " + std::string(c.logged) +
		                           ": not the folder an update made"));
		EXPECT_NE(ReadFile("/tmp/update.message").find("is not there"), std::string::npos)
		    << ReadFile("/tmp/update.message");
		Unbind("/volume1");
		unlink(kRecord);
	}
}

// A package folder that hands its group down (set-group-ID, the owner's group): the
// run's b@ckup is root's group's and 0700 all the same, so a later run knows it for
// the copy: found without its mark (a run that ended between removing its mark and
// its record), the record goes and the run goes on to the analysis (here the
// package's VERSION is gone: 7).
TEST(UnfinishedRun, CopyInAFolderThatHandsDownItsGroupIsKnownAgain) {
	ASSERT_TRUE(mkdir("/volume1", 0755) == 0 || errno == EEXIST);
	ASSERT_EQ(mkdir(kPackage, 0755), 0);
	ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
	ASSERT_EQ(chmod(kPackage, 02755), 0);
	KilledRun(UpdateFlash::kRedBoot, kPackage);
	const std::string backup = std::string(kPackage) + "/b@ckup";
	struct stat st {};
	ASSERT_EQ(stat(backup.c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(st.st_gid, 0u);
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	ASSERT_EQ(unlink((backup + "/in-use").c_str()), 0);
	unlink((std::string(kPackage) + "/VERSION").c_str());
	ClearSyslog();

	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 7) << r.err;
	EXPECT_TRUE(SyslogContains("the update that [/etc/updater.unfinished] named ended, its record is removed"));
	EXPECT_FALSE(FileExists(kRecord));
}

// A local user's FIFO at the progress path, held open with its pipe full: the run
// never waits on it; the path ends up root's own file with the last line.
TEST(UnfinishedRun, FifoAtTheProgressPathNeverHoldsTheRun) {
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(InterruptedFlash(UpdateFlash::kRedBoot));
	StagePackage(kPackage, InterruptedImages(UpdateFlash::kRedBoot));
	unlink("/tmp/update.progress");
	pid_t holder = PlantAsNobody(
		[] {
			if (mkfifo("/tmp/update.progress", 0666) != 0)
				return false;
			int fd = open("/tmp/update.progress", O_RDWR | O_NONBLOCK);
			std::string block(4096, 'x');
			while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
			}
			return fd >= 0;  // held open, full, until the planter ends
		},
		true);
	ASSERT_GT(holder, 0);

	RunResult r = RunPackage(kPackage);
	EndPlanter(holder);
	EXPECT_EQ(r.status, 0) << r.err;
	struct stat st;
	ASSERT_EQ(lstat("/tmp/update.progress", &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(ReadProgress(), "R:0:        ");
}

// -h and an invalid option are answered while another update holds the run lock,
// writing nothing; a run lock that cannot be opened is said to be that.
TEST(UnfinishedRun, OptionsAreAnsweredUnderAnotherRunsLock) {
	WriteFile("/tmp/update.progress", "P:60:       ");
	int held = open("/var/run/updater.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);

	RunResult help = RunUpdater({"-h"});
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("updater [-h][-g][-v vol]\n"), std::string::npos) << help.out;
	RunResult bad = RunUpdater({"-x"});
	EXPECT_EQ(bad.status, 255);
	EXPECT_EQ(RunUpdater({}).status, 14);
	EXPECT_EQ(ReadFile("/tmp/update.progress"), "P:60:       ");
	close(held);

	// An updater started by a user who may not open the lock file.
	WriteFile("/tmp/updater.err", "", 0666);
	int status = RunInChild([] {
		int err = open("/tmp/updater.err", O_WRONLY);
		if (err < 0 || dup2(err, STDERR_FILENO) < 0 || setgid(65534) != 0 || setuid(65534) != 0)
			return 100;
		std::string path = UpdaterPath();
		execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
		return 101;
	});
	EXPECT_EQ(status, 14);
	std::string err = ReadFile("/tmp/updater.err");
	EXPECT_NE(err.find("the run lock /var/run/updater.lock cannot be used (Permission denied)"), std::string::npos)
	    << err;
	EXPECT_EQ(err.find("another update is running"), std::string::npos) << err;
}

}  // namespace
