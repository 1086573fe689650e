// The end of an update whose new flash is written and read back whole, on both
// flash types, when something fails there: the mark of the saved copy cannot be
// removed (the data volume fails with EIO), the record cannot say that the new flash
// is verified, or both; or the package folder's owner moves b@ckup aside while the
// run holds it. A run never ends with 0 while it leaves a mark, the next run never
// writes the old flash over the new one it recorded as verified, and no run leaves
// the old flash with the new system's archive or the orderly-shutdown marker. The
// failures are real system calls failing, by strace's tampering.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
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
constexpr const char *kArchive = "/volume1/KoraUpgrade.tar.gz";
constexpr const char *kMarker = "/.NormalShutdown";
const std::string kBackup = std::string(kPackage) + "/b@ckup";
const std::string kMark = kBackup + "/in-use";

// Everything a run reads or finds as it starts, as a fresh appliance has it: two
// runs staged so make the same calls in the same order.
void StageUpdate(UpdateFlash type, const std::string &package = kPackage) {
	for (const char *path : {kRecord, kArchive, kMarker, "/etc/crontab", "/tmp/update.progress",
	                         "/tmp/update.message", "/var/log/koraupdate.log"})
		unlink(path);
	std::filesystem::remove_all(package);
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(InterruptedFlash(type));
	StagePackage(package, InterruptedImages(type));
}

// The calls that change files, of a run staged by StageUpdate without a fault.
std::vector<std::string> ReferenceCalls(UpdateFlash type, const std::string &package = kPackage) {
	StageUpdate(type, package);
	RunResult r = RunPackageUnderStrace(package, {"-e", "trace=rename,unlink,unlinkat,clone"}, "/tmp/end.trace");
	if (r.status != 0)
		throw std::runtime_error("the reference run ended with " + std::to_string(r.status));
	return TracedCalls("/tmp/end.trace");
}

// strace's words that tamper with call `i` of `calls` by `action` ("error=EIO").
std::vector<std::string> Tamper(const std::vector<std::string> &calls, size_t i, const std::string &action) {
	if (i >= calls.size())
		throw std::runtime_error("no such call in the reference run");
	std::string name = calls[i].substr(0, calls[i].find('('));
	return {"-e", "inject=" + name + ":" + action + ":when=" + std::to_string(CallOrdinal(calls, i))};
}

// The mark's removal is the first call through b@ckup's descriptor; the record is
// written twice: "in-use" before the mark, "new-flash-verified" after the migration.
size_t MarkRemoval(const std::vector<std::string> &calls) {
	return FindCall(calls, "unlinkat(", "/b@ckup>, \"in-use\"");
}
size_t InUseRecord(const std::vector<std::string> &calls) {
	return FindCall(calls, "rename(", ", \"/etc/updater.unfinished\")", 1);
}
size_t VerifiedRecord(const std::vector<std::string> &calls) {
	return FindCall(calls, "rename(", ", \"/etc/updater.unfinished\")", 2);
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string> &b) {
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// What a run leaves, besides the flash.
struct Left {
	bool mark;
	std::string record;  // the first word of the record's state line, "" for none
	bool archive;        // KoraUpgrade.tar.gz in the data volume
	bool marker;         // the orderly-shutdown marker (RedBoot flash only)

	bool operator==(const Left &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Left &left) {
	return out << "{mark " << left.mark << ", record \"" << left.record << "\", archive " << left.archive
	           << ", marker " << left.marker << "}";
}

Left WhatIsLeft() {
	std::string record = ReadFile(kRecord);
	size_t line = record.find('\n');
	std::string state = line == std::string::npos ? "" : record.substr(line + 1, record.find(' ', line) - line - 1);
	return Left{FileExists(kMark), state, FileExists(kArchive), FileExists(kMarker)};
}

// The record an operator writes by hand for the copy in `package` after /etc was
// lost: its two lines, the state and the SHA-256 of the copy's mark.
void WriteRecordByHand(const std::string &package, const char *state) {
	std::string mark = ReadFile(package + "/b@ckup/in-use");
	kora::updater::Sha256 sha;
	kora::updater::Digest digest{};
	sha.update(mark.data(), mark.size());
	ASSERT_TRUE(sha.finish(&digest));
	unlink(kRecord);
	WriteFile(kRecord, package + "\n" + state + " " + kora::updater::digest_hex(digest) + "\n", 0600);
}

// A second package's images: of the same sizes as the first's, other bytes.
std::map<std::string, std::string> SecondImages(UpdateFlash type) {
	std::map<std::string, std::string> second = InterruptedImages(type);
	unsigned seed = 41;
	for (auto &[name, bytes] : second)
		bytes = ImageBytes(bytes.size(), seed++);
	return second;
}

class EndOfRun : public testing::TestWithParam<UpdateFlash> {};

INSTANTIATE_TEST_SUITE_P(Flash, EndOfRun, testing::Values(UpdateFlash::kRedBoot, UpdateFlash::kSecond),
                         [](const testing::TestParamInfo<UpdateFlash> &flash) { return UpdateFlashName(flash.param); });

// Each failure at the end of a run whose new flash is whole, then a run whose package
// the analysis refuses (its VERSION gone), then the package put right and run again.
TEST_P(EndOfRun, NeverSuccessWithAMarkNorTheOldFlashOverAVerifiedNewOne) {
	const UpdateFlash type = GetParam();
	const bool redboot = type == UpdateFlash::kRedBoot;
	struct Case {
		const char *name;
		std::vector<std::string> strace;
		int status;
		Left left;
		bool new_flash_stays;  // the next run must keep the new flash
		const char *told;      // what the message file says
	};
	std::vector<std::string> calls = ReferenceCalls(type);
	std::vector<std::string> mark = Tamper(calls, MarkRemoval(calls), "error=EIO");
	std::vector<std::string> record = Tamper(calls, VerifiedRecord(calls), "error=EIO");
	const Case cases[] = {
		{"the mark's removal fails (EIO)", mark, 4, {true, "new-flash-verified", true, redboot}, true,
		 "the saved copy of the previous firmware could not be released completely"},
		{"the record cannot say the new flash is verified (EIO)", record, 4, {false, "", true, redboot}, true,
		 "could not record it; the mark of the saved copy of the previous firmware was removed instead"},
		{"both", Joined(mark, record), 5, {true, "in-use", false, false}, false,
		 "Do not restart the system and do not run the update again before b@ckup/in-use"},
	};
	std::string old_flash, new_flash = CleanRun(type, "/volume1/clean");
	ASSERT_FALSE(calls.empty());
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		StageUpdate(type);
		old_flash = FlashState(type);
		ClearSyslog();
		RunResult r = RunPackageUnderStrace(kPackage, c.strace);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_TRUE(FlashState(type) == new_flash) << "the run did not write the new flash";
		EXPECT_EQ(WhatIsLeft(), c.left);
		EXPECT_FALSE(SyslogContains("Congratulation!!"));
		EXPECT_NE(ReadFile("/tmp/update.message").find(c.told), std::string::npos) << ReadFile("/tmp/update.message");

		// The next run, its package refused.
		unlink((std::string(kPackage) + "/VERSION").c_str());
		r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 7) << r.err;
		const bool old_now = FlashState(type) == old_flash;
		EXPECT_EQ(!old_now, c.new_flash_stays) << "the old flash written over the verified new one";
		if (old_now) {
			EXPECT_FALSE(FileExists(kArchive)) << "the old flash with the new archive";
			EXPECT_FALSE(FileExists(kMarker)) << "the old flash with the orderly-shutdown marker";
		}
		EXPECT_FALSE(FileExists(kMark));
		EXPECT_FALSE(FileExists(kRecord));

		// The package put right: the new flash, whole, and the next boot prepared.
		StagePackage(kPackage, InterruptedImages(type));
		r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(FlashState(type) == new_flash);
		EXPECT_TRUE(FileExists(kArchive));
		EXPECT_EQ(FileExists(kMarker), redboot);
		EXPECT_FALSE(FileExists(kBackup));
		EXPECT_FALSE(FileExists(kRecord));
	}
}

// A local user who owns the package folder moves b@ckup aside once the copy is
// marked (the run is held at the record of its verified flash until then), and
// brings it back after the run: the run removed the mark and the copies from the
// folder it held, wherever it lies now, so nothing stale comes back.
TEST_P(EndOfRun, BackupMovedAsideByTheFoldersOwnerLeavesNoStaleCopy) {
	const UpdateFlash type = GetParam();
	std::string new_flash = CleanRun(type, "/volume1/clean");
	std::vector<std::string> calls = ReferenceCalls(type);
	StageUpdate(type);
	ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
	const std::string aside = std::string(kPackage) + "/b@ckup.aside";
	pid_t owner = PlantAsNobody([] { return true; }, true, [aside] {
		for (int i = 0; i < 20000; ++i) {  // up to 20 s: until the run is past its migration
			if (ReadFile("/tmp/update.progress").rfind("C:100:", 0) == 0) {
				(void)rename(kBackup.c_str(), aside.c_str());
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	});
	ASSERT_GT(owner, 0);
	RunResult r = RunPackageUnderStrace(kPackage, Tamper(calls, VerifiedRecord(calls), "delay_enter=500000"));
	EndPlanter(owner);
	EXPECT_EQ(r.status, 0) << r.err;
	ASSERT_TRUE(FileExists(aside)) << "b@ckup was not moved aside during the run";
	EXPECT_EQ(DirNames(aside), std::vector<std::string>{}) << "the moved copy still holds files";
	EXPECT_FALSE(FileExists(kRecord));
	EXPECT_TRUE(SyslogContains("no longer names the saved copy's folder"));

	// Brought back before the next update: nothing of it is written to the flash.
	ASSERT_GT(PlantAsNobody([aside] { return rename(aside.c_str(), kBackup.c_str()) == 0; }, false), 0);
	StagePackage(kPackage, InterruptedImages(type));
	ClearSyslog();
	r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_FALSE(SyslogContains("the old flash is put back"));
	EXPECT_TRUE(FlashState(type) == new_flash);
}

// The folder's owner swaps b@ckup for a link to /etc while the run writes the record
// of its saved copy (the run held there for half a second), just before the mark: the
// mark and its temporary file go into the directory the run judged and holds, through
// its descriptor; nothing is created or replaced in /etc, and the run completes.
TEST_P(EndOfRun, LinkPlantedWhileTheCopyIsMarkedTakesNothingOutsideTheFolder) {
	const UpdateFlash type = GetParam();
	std::string new_flash = CleanRun(type, "/volume1/clean");
	std::vector<std::string> calls = ReferenceCalls(type);
	StageUpdate(type);
	ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
	const std::string moved = kBackup + ".real";
	std::vector<std::string> etc_before = DirNames("/etc");
	pid_t owner = PlantAsNobody([] { return true; }, true, [moved] {
		for (int i = 0; i < 20000; ++i) {  // up to 20 s: until the record of the copy is there
			struct stat st {};
			if (stat(kRecord, &st) == 0) {
				(void)rename(kBackup.c_str(), moved.c_str());
				(void)symlink("/etc", kBackup.c_str());
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	});
	ASSERT_GT(owner, 0);
	RunResult r = RunPackageUnderStrace(kPackage, Tamper(calls, InUseRecord(calls), "delay_exit=500000"));
	EndPlanter(owner);
	struct stat st {};
	ASSERT_EQ(lstat(kBackup.c_str(), &st), 0);
	ASSERT_TRUE(S_ISLNK(st.st_mode)) << "b@ckup was not swapped for a link during the run";
	EXPECT_FALSE(FileExists("/etc/in-use")) << "the mark was written through the link";
	std::vector<std::string> etc_after = DirNames("/etc");
	etc_after.erase(std::remove(etc_after.begin(), etc_after.end(), "updater.unfinished"), etc_after.end());
	etc_before.erase(std::remove(etc_before.begin(), etc_before.end(), "updater.unfinished"), etc_before.end());
	EXPECT_EQ(etc_after, etc_before) << "a file was created or removed in /etc";
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(FlashState(type) == new_flash);
	EXPECT_EQ(DirNames(moved), std::vector<std::string>{}) << "the copy the run held still holds files";
	EXPECT_FALSE(FileExists(kRecord));
}

// A run cut off (a power loss) past the record of its verified new flash: the archive
// moved into the data volume, the marker written, the mark not yet removed; /etc lost
// with its record (as from the installation ramdisk). The operator writes a record by
// hand, then runs a package the analysis refuses. Whatever the record says, the old
// flash is never left with the new system's archive or marker: "in-use" puts the old
// flash back and undoes the next boot (the archive back in the package as hda1.tgz,
// the marker removed); "new-flash-verified" keeps the new flash; an archive that cannot
// be told apart (a hda1.tgz in the package again) stops the run before anything is
// written. Then the good package updates.
TEST_P(EndOfRun, HandWrittenRecordAfterACutPastTheVerifiedOneNeverPairsTheOldFlashWithTheNewArchive) {
	const UpdateFlash type = GetParam();
	const bool redboot = type == UpdateFlash::kRedBoot;
	struct Case {
		const char *name;
		const char *state;     // the record's state word
		bool archive_again;    // a hda1.tgz put in the package before the run
		int status;
		bool old_flash;        // the run leaves the old flash
		Left left;
		bool package_archive;  // hda1.tgz in the package afterwards
		bool updates_after;    // the good package then updates
		const char *logged;    // what the run says
	};
	const Case cases[] = {
		{"in-use", "in-use", false, 7, true, {false, "", false, false}, true, true,
		 "KoraUpgrade.tar.gz of the new flash is back in /volume1/upd@te as hda1.tgz"},
		{"new-flash-verified", "new-flash-verified", false, 7, false, {false, "", true, redboot}, false, true,
		 "an earlier update ended with its new flash verified"},
		{"in-use with hda1.tgz in the package again", "in-use", true, 15, false, {true, "in-use", true, redboot},
		 true, false, "which of them the new system's archive is cannot be told"},
	};
	std::string new_flash = CleanRun(type, "/volume1/clean");
	std::vector<std::string> calls = ReferenceCalls(type);
	const std::string package_archive = std::string(kPackage) + "/hda1.tgz";
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		StageUpdate(type);
		const std::string old_flash = FlashState(type);
		RunResult r = RunPackageUnderStrace(kPackage, Tamper(calls, MarkRemoval(calls), "signal=KILL"));
		ASSERT_EQ(r.status, 128 + 9) << r.err;
		ASSERT_TRUE(FlashState(type) == new_flash);
		ASSERT_EQ(WhatIsLeft(), (Left{true, "new-flash-verified", true, redboot}));

		// /etc lost; the record written by hand, as root, for the copy's mark.
		WriteRecordByHand(kPackage, c.state);
		if (c.archive_again)
			WriteFile(package_archive, "new system files");
		unlink((std::string(kPackage) + "/VERSION").c_str());
		ClearSyslog();
		r = RunPackage(kPackage);
		EXPECT_EQ(r.status, c.status) << r.err;
		const bool old_now = FlashState(type) == old_flash;
		EXPECT_FALSE(old_now && (FileExists(kArchive) || FileExists(kMarker)))
		    << "the old flash with the new archive or the orderly-shutdown marker";
		EXPECT_EQ(old_now, c.old_flash);
		EXPECT_TRUE(old_now || FlashState(type) == new_flash);
		EXPECT_EQ(WhatIsLeft(), c.left);
		EXPECT_EQ(FileExists(package_archive), c.package_archive);
		EXPECT_TRUE(SyslogContains(c.logged));
		if (!c.updates_after)
			continue;
		StagePackage(kPackage, InterruptedImages(type));
		r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(FlashState(type) == new_flash);
		EXPECT_EQ(WhatIsLeft(), (Left{false, "", true, redboot}));
		EXPECT_FALSE(FileExists(kBackup));
	}
}

// Two updates in a row without a restart, the second cut off (a power loss) while it
// writes the flash: the first one's archive and orderly-shutdown marker prepare the
// next boot of the flash the second run saved. The run that puts that flash back
// (its package refused) leaves them as the first update left them: only what the
// cut-off run prepared is undone. Then the second package updates.
TEST_P(EndOfRun, FlashPutBackKeepsWhatAnEarlierUpdatePreparedItsNextBootWith) {
	const UpdateFlash type = GetParam();
	const bool redboot = type == UpdateFlash::kRedBoot;
	const std::string package_archive = std::string(kPackage) + "/hda1.tgz";
	StageUpdate(type);
	RunResult r = RunPackage(kPackage);
	ASSERT_EQ(r.status, 0) << r.err;
	const std::string first_flash = FlashState(type);
	ASSERT_EQ(WhatIsLeft(), (Left{false, "", true, redboot}));

	const std::map<std::string, std::string> second = SecondImages(type);
	StagePackage(kPackage, second);
	InjectFault(redboot ? "write mtd1 1 kill updater" : "write mtd2 1 kill updater");
	r = RunPackage(kPackage);
	ASSERT_EQ(r.status, 128 + 9) << r.err;
	ASSERT_FALSE(FlashState(type) == first_flash);
	ASSERT_EQ(WhatIsLeft(), (Left{true, "in-use", true, redboot}));

	unlink((std::string(kPackage) + "/VERSION").c_str());
	ClearSyslog();
	r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 7) << r.err;
	EXPECT_TRUE(FlashState(type) == first_flash) << "not the flash the second update saved";
	EXPECT_EQ(WhatIsLeft(), (Left{false, "", true, redboot})) << "the first update's next boot undone";
	EXPECT_TRUE(FileExists(package_archive));
	EXPECT_FALSE(SyslogContains("of the new flash is back in"));
	EXPECT_FALSE(SyslogContains("orderly-shutdown marker"));

	StagePackage(kPackage, second);
	r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(WhatIsLeft(), (Left{false, "", true, redboot}));
	EXPECT_FALSE(FileExists(kBackup));
}

// The same two updates, the package unpacked by the package folder's owner (a local
// user): the first update's archive in the data volume is his file. Once the second
// run is cut off, he changes the status change time of that archive (a chmod of his
// own file) and moves the second package's hda1.tgz aside. The run that puts the
// flash back leaves that archive where the first update put it: the cut-off run,
// whose record names its b@ckup, prepared no next boot (it does so only once its
// record says the new flash is verified), whatever the archive's times now say.
TEST_P(EndOfRun, FlashPutBackKeepsTheEarlierArchiveWhateverItsOwnerDidToIt) {
	const UpdateFlash type = GetParam();
	const bool redboot = type == UpdateFlash::kRedBoot;
	const std::string package_archive = std::string(kPackage) + "/hda1.tgz";
	const std::string aside = package_archive + ".aside";
	StageUpdate(type);
	ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
	ASSERT_EQ(chown(package_archive.c_str(), 65534, 65534), 0);
	RunResult r = RunPackage(kPackage);
	ASSERT_EQ(r.status, 0) << r.err;
	const std::string first_flash = FlashState(type), first_archive = ReadFile(kArchive);
	ASSERT_EQ(WhatIsLeft(), (Left{false, "", true, redboot}));

	const std::map<std::string, std::string> second = SecondImages(type);
	StagePackage(kPackage, second);
	ASSERT_EQ(chown(package_archive.c_str(), 65534, 65534), 0);
	InjectFault(redboot ? "write mtd1 1 kill updater" : "write mtd2 1 kill updater");
	r = RunPackage(kPackage);
	ASSERT_EQ(r.status, 128 + 9) << r.err;
	ASSERT_EQ(WhatIsLeft(), (Left{true, "in-use", true, redboot}));

	ASSERT_GT(PlantAsNobody([package_archive, aside] {
		          return chmod(kArchive, 0600) == 0 && rename(package_archive.c_str(), aside.c_str()) == 0;
	          }, false), 0);
	struct stat archive {}, mark {};
	ASSERT_EQ(stat(kArchive, &archive), 0);
	ASSERT_EQ(stat(kMark.c_str(), &mark), 0);
	ASSERT_FALSE(archive.st_ctim.tv_sec < mark.st_mtim.tv_sec) << "the archive's change time not past the mark's";
	unlink((std::string(kPackage) + "/VERSION").c_str());
	ClearSyslog();
	r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 7) << r.err;
	EXPECT_TRUE(FlashState(type) == first_flash) << "not the flash the second update saved";
	EXPECT_EQ(WhatIsLeft(), (Left{false, "", true, redboot})) << "the first update's next boot undone";
	EXPECT_EQ(ReadFile(kArchive), first_archive);
	EXPECT_FALSE(FileExists(package_archive)) << "the first update's archive moved into the package";
	EXPECT_FALSE(SyslogContains("of the new flash is back in"));
}

// The same cut past the verified record and a hand-written "in-use" record, the
// package folder owned by a local user. Whether the archive can go back is tried with
// a file of root's moved into the package folder; while that move is held (half a
// second), the folder's owner moves the trial file aside and puts a file of his own
// at its name. The run removes nothing of his, and puts the old flash back.
TEST_P(EndOfRun, TrialMoveRemovesNothingTheFoldersOwnerPutAtItsName) {
	const UpdateFlash type = GetParam();
	std::vector<std::string> calls = ReferenceCalls(type);
	StageUpdate(type);
	const std::string old_flash = FlashState(type);
	RunResult r = RunPackageUnderStrace(kPackage, Tamper(calls, MarkRemoval(calls), "signal=KILL"));
	ASSERT_EQ(r.status, 128 + 9) << r.err;
	WriteRecordByHand(kPackage, "in-use");
	unlink((std::string(kPackage) + "/VERSION").c_str());
	ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
	const std::string aside = std::string(kPackage) + "/trial.aside";
	pid_t owner = PlantAsNobody([] { return true; }, true, [aside] {
		for (int i = 0; i < 20000; ++i) {  // up to 20 s: until the trial file is in the folder
			for (const std::string &name : DirNames(kPackage))
				if (name.rfind("updater.move-probe.", 0) == 0) {
					const std::string at = std::string(kPackage) + "/" + name;
					if (rename(at.c_str(), aside.c_str()) == 0)
						WriteFile(at, "the owner's own");
					return;
				}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	});
	ASSERT_GT(owner, 0);
	ClearSyslog();
	r = RunPackageUnderStrace(kPackage, {"-e", "inject=renameat2:delay_exit=500000"});
	EndPlanter(owner);
	EXPECT_EQ(r.status, 7) << r.err;
	EXPECT_TRUE(FlashState(type) == old_flash);
	EXPECT_TRUE(FileExists(std::string(kPackage) + "/hda1.tgz"));
	EXPECT_EQ(WhatIsLeft(), (Left{false, "", false, false}));
	ASSERT_TRUE(FileExists(aside)) << "the trial file was not moved aside during the run";
	std::vector<std::string> planted;
	for (const std::string &name : DirNames(kPackage))
		if (name.rfind("updater.move-probe.", 0) == 0)
			planted.push_back(name);
	ASSERT_EQ(planted.size(), 1u) << "the owner's file at the trial file's name was removed";
	EXPECT_EQ(ReadFile(std::string(kPackage) + "/" + planted[0]), "the owner's own");
	EXPECT_TRUE(SyslogContains("stays: its name no longer holds it"));
}

// The same cut past the verified record and a hand-written "in-use" record, with the
// package where the archive cannot be moved back into it from the data volume: on
// another file system (the archive was copied into the volume, not renamed), or in a
// folder of the data volume reached through a bind mount (the same file system and
// device number, another mount: a rename between them fails all the same). A plain
// run through such a package updates (the archive is copied); the run that would put
// the old flash back stops with 15 before it writes anything, and the next one too:
// the new flash stays with its archive and marker, never the old flash under them,
// and nothing is moved or left in the package or the data volume.
TEST_P(EndOfRun, ArchiveThatCannotBeMovedBackStopsTheRunBeforeTheOldFlashIsWritten) {
	const UpdateFlash type = GetParam();
	const bool redboot = type == UpdateFlash::kRedBoot;
	struct Case {
		const char *name;
		std::string package;
		std::function<void()> mount;  // makes the package's place
		const char *logged;           // what stood in the way
	};
	const Case cases[] = {
		{"another file system", "/dev/shm/upd@te", [] {}, "lies on another file system than"},
		{"a bind mount of a folder of the data volume", "/volume1/bound/upd@te",
		 [] {
			 ASSERT_EQ(mkdir("/volume1/real", 0755), 0);
			 ASSERT_EQ(mkdir("/volume1/bound", 0755), 0);
			 ASSERT_EQ(mount("/volume1/real", "/volume1/bound", nullptr, MS_BIND, nullptr), 0);
		 },
		 "or on another mount of it"},
	};
	std::string new_flash = CleanRun(type, "/volume1/clean");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string &package = c.package;
		c.mount();
		// A plain run through the package: the new flash, the archive copied.
		std::vector<std::string> calls = ReferenceCalls(type, package);
		ASSERT_TRUE(FlashState(type) == new_flash);
		ASSERT_EQ(WhatIsLeft(), (Left{false, "", true, redboot}));
		ASSERT_FALSE(FileExists(package + "/hda1.tgz"));

		StageUpdate(type, package);
		RunResult r = RunPackageUnderStrace(package, Tamper(calls, MarkRemoval(calls), "signal=KILL"));
		ASSERT_EQ(r.status, 128 + 9) << r.err;
		ASSERT_TRUE(FlashState(type) == new_flash);
		ASSERT_TRUE(FileExists(kArchive));
		ASSERT_FALSE(FileExists(package + "/hda1.tgz"));

		WriteRecordByHand(package, "in-use");
		const std::string record = ReadFile(kRecord);
		unlink((package + "/VERSION").c_str());
		const std::vector<std::string> package_names = DirNames(package), volume_names = DirNames("/volume1");
		for (int run = 1; run <= 2; ++run) {
			SCOPED_TRACE("run " + std::to_string(run));
			size_t log_before = DeviceLog().size();
			ClearSyslog();
			r = RunPackage(package);
			EXPECT_EQ(r.status, 15) << r.err;
			EXPECT_TRUE(FlashState(type) == new_flash) << "the old flash written under the new system's archive";
			EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
			EXPECT_TRUE(FileExists(kArchive));
			EXPECT_EQ(FileExists(kMarker), redboot);
			EXPECT_TRUE(FileExists(package + "/b@ckup/in-use"));
			EXPECT_EQ(ReadFile(kRecord), record);
			EXPECT_EQ(DirNames(package), package_names) << "a file moved into or left in the package";
			EXPECT_EQ(DirNames("/volume1"), volume_names) << "a file moved out of or left in the data volume";
			EXPECT_TRUE(SyslogContains(c.logged));
		}
		std::filesystem::remove_all(package);
	}
}

// The same cut past the verified record and a hand-written "in-use" record, the
// package unpacked into the data volume's own folder (started as /volume1/updater):
// the archive went to KoraUpgrade.tar.gz beside it, in that one folder, and goes back
// as hda1.tgz there by a move within it. The run puts the old flash back and undoes
// the next boot, leaving nothing of its trial move. Run through another mount of
// that folder (a bind mount: the same device and inode), the move back could not be
// made, and the run stops with 15 before it writes anything.
TEST_P(EndOfRun, PackageInTheDataVolumesOwnFolderGetsItsArchiveBack) {
	const UpdateFlash type = GetParam();
	const bool redboot = type == UpdateFlash::kRedBoot;
	struct Case {
		const char *name;
		std::string run_from;  // the package folder the record names and the run starts from
		int status;
		bool old_flash;  // the old flash put back, the archive back as hda1.tgz
	};
	const Case cases[] = {
		{"its own folder", "/volume1", 7, true},
		{"another mount of it", "/srv/volume1", 15, false},
	};
	std::vector<std::string> calls = ReferenceCalls(type, "/volume1");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		StageUpdate(type, "/volume1");
		const std::string old_flash = FlashState(type);
		RunResult r = RunPackageUnderStrace("/volume1", Tamper(calls, MarkRemoval(calls), "signal=KILL"));
		ASSERT_EQ(r.status, 128 + 9) << r.err;
		const std::string new_flash = FlashState(type);
		ASSERT_TRUE(FileExists(kArchive));
		ASSERT_FALSE(FileExists("/volume1/hda1.tgz"));
		if (c.run_from != "/volume1") {
			ASSERT_TRUE(mkdir(c.run_from.c_str(), 0755) == 0 || errno == EEXIST);
			ASSERT_EQ(mount("/volume1", c.run_from.c_str(), nullptr, MS_BIND, nullptr), 0);
		}
		WriteRecordByHand(c.run_from, "in-use");
		const std::string record = ReadFile(kRecord);
		unlink("/volume1/VERSION");
		std::vector<std::string> expected = DirNames("/volume1");
		if (c.old_flash) {
			expected.erase(std::remove(expected.begin(), expected.end(), "KoraUpgrade.tar.gz"), expected.end());
			expected.erase(std::remove(expected.begin(), expected.end(), "b@ckup"), expected.end());
			expected.push_back("hda1.tgz");
		}
		std::sort(expected.begin(), expected.end());
		ClearSyslog();

		r = RunPackage(c.run_from);
		if (c.run_from != "/volume1")
			Unbind(c.run_from);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_TRUE(FlashState(type) == (c.old_flash ? old_flash : new_flash));
		EXPECT_EQ(FileExists("/volume1/hda1.tgz"), c.old_flash);
		EXPECT_EQ(FileExists("/volume1/b@ckup/in-use"), !c.old_flash);
		EXPECT_EQ(FileExists(kArchive), !c.old_flash);
		EXPECT_EQ(FileExists(kMarker), !c.old_flash && redboot);
		EXPECT_EQ(ReadFile(kRecord), c.old_flash ? "" : record);
		EXPECT_EQ(SyslogContains("or on another mount of it"), !c.old_flash);
		std::vector<std::string> after = DirNames("/volume1");
		std::sort(after.begin(), after.end());
		EXPECT_EQ(after, expected) << "a file of the trial move left, or the archive not back";
	}
}

}  // namespace
