// The flash writing's pieces on the simulated flash: an image copied and compared
// block by block, the FIS directory repair that puts the old directory back when
// it cannot finish, the layout locks, the saved copy and a rollback plan carried
// out to the letter.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "context/flash_layout.h"
#include "flash/image_io.h"
#include "flash/saved_copy.h"
#include "flash/partition_locks.h"
#include "kora/error.h"
#include "context/run_context.h"
#include "stages.h"
#include "context/update_state.h"
#include "updater/flash_fixture.hpp"

using namespace kora::test;
using namespace kora::updater;

namespace {

constexpr const char *kImage = "/volume1/image";

// The standard flash with an image of `size` bytes written on /dev/mtd1.
std::string StageWrittenImage(size_t size) {
	BuildDevices(StandardFlash());
	std::string image = ImageBytes(size, 11);
	WriteFile(kImage, image);
	EXPECT_EQ(UPDTCopyFile(kImage, "/dev/mtd1", size, 16384), 0);
	return image;
}

TEST(ImageIo, CopiedImageReadsBackWhole) {
	std::string image = StageWrittenImage(0x31000);
	EXPECT_EQ(UPDTVerifyFile(kImage, "/dev/mtd1", image.size(), 8192), 0);
	EXPECT_TRUE(ReadPartition(1).substr(0, image.size()) == image);
	// 16 KiB a write: as many writes as blocks, the last one short.
	std::vector<std::string> writes = DeviceLogLines(" mtd1 write ");
	ASSERT_EQ(writes.size(), 13u);
	EXPECT_NE(writes.back().find("0x30000+4096 = 4096"), std::string::npos) << writes.back();
}

// A difference is reported at the offset of the 8 KiB block it lies in, whatever
// the size of the reads underneath.
TEST(ImageIo, VerifyNamesTheBlockThatDiffers) {
	struct Case {
		size_t changed;  // image byte changed after the copy
		const char *offset;
	} cases[] = {{0, "0x0"}, {0x4005, "0x4000"}, {0x1FFFF, "0x1E000"}, {0x20000, "0x20000"},
	             {0x30FFF, "0x30000"}};
	std::string image = StageWrittenImage(0x31000);
	for (const auto &c : cases) {
		ClearSyslog();
		std::string changed = image;
		changed[c.changed] = static_cast<char>(changed[c.changed] ^ 0x10);
		WriteFile(kImage, changed);
		EXPECT_EQ(UPDTVerifyFile(kImage, "/dev/mtd1", image.size(), 8192), -1) << c.offset;
		EXPECT_TRUE(SyslogContains(std::string("(UPDTVerifyFile) compare file [/volume1/image] vs "
		                                       "[/dev/mtd1] error at offset ") +
		                           c.offset))
		    << c.offset;
	}
}

TEST(ImageIo, SizeAndArgumentsAreChecked) {
	std::string image = StageWrittenImage(0x5000);
	ClearSyslog();
	EXPECT_EQ(UPDTCopyFile(kImage, "/dev/mtd1", 0x5001, 16384), -1);
	EXPECT_TRUE(SyslogContains("(UPDTCopyFile) read file [/volume1/image] only 20480 bytes, 20481 "
	                           "bytes needed"));
	EXPECT_EQ(UPDTVerifyFile(kImage, "/dev/mtd1", 0x4FFF, 8192), -1);
	EXPECT_TRUE(SyslogContains("(UPDTVerifyFile) read file [/volume1/image] only 20480 bytes, 20479 "
	                           "bytes needed"));
	ClearSyslog();
	EXPECT_EQ(UPDTCopyFile(kImage, "/dev/mtd1", 0, 16384), -1);
	EXPECT_EQ(UPDTCopyFile(nullptr, "/dev/mtd1", 5, 16384), -1);
	EXPECT_EQ(UPDTCopyFile(kImage, nullptr, 5, 16384), -1);
	EXPECT_EQ(UPDTCopyFile(kImage, "/dev/mtd1", 5, 0), -1);
	EXPECT_EQ(UPDTVerifyFile(kImage, "/dev/mtd1", 0, 8192), -1);
	EXPECT_EQ(UPDTVerifyFile(kImage, "/dev/mtd1", 5, -1), -1);
	EXPECT_FALSE(SyslogContains("(UPDT"));  // refused without a message
}

TEST(ImageIo, DeviceFailuresAreReported) {
	struct Case {
		const char *fault;
		bool copy;  // the copy fails (else the comparison)
		const char *logged;
	} cases[] = {
		{"open mtd1 1 errno 5", true, "(UPDTCopyFile) open [/dev/mtd1] error: (5) Input/output error."},
		{"write mtd1 2 errno 28", true, "(UPDTCopyFile) write file [/dev/mtd1] error: (28) No space left on device."},
		{"read mtd1 1 errno 5", false, "(UPDTVerifyFile) read file [/dev/mtd1] error: (5) Input/output error."},
	};
	std::string image = StageWrittenImage(0x9000);
	for (const auto &c : cases) {
		ClearSyslog();
		InjectFault(c.fault);
		int result = c.copy ? UPDTCopyFile(kImage, "/dev/mtd1", image.size(), 16384)
		                    : UPDTVerifyFile(kImage, "/dev/mtd1", image.size(), 8192);
		EXPECT_EQ(result, -1) << c.fault;
		EXPECT_TRUE(SyslogContains(c.logged)) << c.fault;
	}
	// A partition too small for the image: the write past its end fails.
	ClearSyslog();
	WriteFile(kImage, ImageBytes(0x40001, 1));
	EXPECT_EQ(UPDTCopyFile(kImage, "/dev/mtd0", 0x40001, 16384), -1);
	EXPECT_TRUE(SyslogContains("write file [/dev/mtd0] error: (28)"));
}

// Every byte counts once written and once read back; a total of 0 shows 60.
TEST(ImageIo, ProgressOfTheWriting) {
	BuildDevices(StandardFlash());
	std::string image = ImageBytes(0x8000, 2);
	WriteFile(kImage, image);
	current_run().progress().enter('P', 60);
	gUpdateState.ullProgressTotal = 2 * image.size();
	ASSERT_EQ(UPDTCopyFile(kImage, "/dev/mtd1", image.size(), 16384), 0);
	EXPECT_EQ(gUpdateState.ullProgressDone, image.size());
	EXPECT_EQ(ReadProgress(), "P:80:      ");
	ASSERT_EQ(UPDTVerifyFile(kImage, "/dev/mtd1", image.size(), 8192), 0);
	EXPECT_EQ(ReadProgress(), "P:100:      ");
	gUpdateState.ullProgressTotal = 0;
	EXPECT_EQ(write_progress_value(), 60);
	gUpdateState.ullProgressTotal = 10;  // more done than the total never passes 100
	EXPECT_EQ(write_progress_value(), 100);
}

// --- the FIS directory repair of the legacy small-flash model ---

const std::string kDamaged = "\x01\x02 damaged directory " + std::string(300, 'd');

void StageDamagedDirectory(const std::vector<std::string> &faults) {
	FlashTable flash = SmallFlash();
	flash.fis_device = -1;  // no directory of the part lines
	flash.parts[5].contents = kDamaged;
	flash.parts[5].locked = true;
	flash.faults = faults;
	BuildDevices(flash);
	UPDTSelectLayout(1);
}

TEST(FisRepair, WritesTheBuiltInDirectoryAndLocksIt) {
	StageDamagedDirectory({});
	EXPECT_EQ(RecoverFISDirTable_M4Tex_V284(), 0);
	std::vector<std::string> controls = LinesWith(DeviceLog(), " mtd5 ");
	ASSERT_FALSE(controls.empty());
	EXPECT_NE(controls.back().find(" lock 0x0+0x10000 = 0"), std::string::npos) << controls.back();
	std::string held = ReadPartition(5);
	EXPECT_TRUE(held.substr(1536) == std::string(0x10000 - 1536, '\xFF'));
	std::vector<FISDIRENTRY> dir = ReadFisDirectory(5);
	struct Row {
		const char *name;
		uint32_t base, size, length;
	} rows[] = {{"RedBoot", 0xFFF00000, 0x40000, 0x3A448},     {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
	            {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},       {"vendor", 0xFFED0000, 0x10000, 0x10000},
	            {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x600}};
	ASSERT_EQ(dir.size(), 6u);
	for (size_t i = 0; i < 6; ++i) {
		EXPECT_EQ(EntryName(dir[i]), rows[i].name);
		EXPECT_EQ(dir[i].flash_base, rows[i].base) << rows[i].name;
		EXPECT_EQ(dir[i].mem_base, rows[i].base) << rows[i].name;
		EXPECT_EQ(dir[i].size, rows[i].size) << rows[i].name;
		EXPECT_EQ(dir[i].entry_point, 0u) << rows[i].name;
		EXPECT_EQ(dir[i].data_length, rows[i].length) << rows[i].name;
		EXPECT_EQ(dir[i].desc_cksum, 0u) << rows[i].name;
	}
}

// Whatever fails after the erase, the partition ends as it was; before the unlock,
// nothing is changed at all.
TEST(FisRepair, PutsTheOldDirectoryBackWhenItCannotFinish) {
	struct Case {
		const char *fault;
		int code;            // library error code stored (0: not looked at)
		const char *logged;
		bool erased;         // an erase reached the flash
	} cases[] = {
		{"write mtd5 1 errno 5", KLIB_ERR_READ, "(RecoverFISDirTable_M4Tex_V284) write(/dev/mtd5) fail", true},
		{"write mtd5 1 flip", KLIB_ERR_READ, "read back (/dev/mtd5) differs from what was written", true},
		{"erase mtd5 1 errno 5", 0, "(RecoverFISDirTable_M4Tex_V284) KORAMTDErasePartition(/dev/mtd5) fail", true},
		{"open mtd5 5 errno 13", KLIB_ERR_OPEN, "(RecoverFISDirTable_M4Tex_V284) open(/dev/mtd5) fail", true},
		{"unlock mtd5 1 errno 5", 0, "(RecoverFISDirTable_M4Tex_V284) KORAMTDUnlockPartition(/dev/mtd5) fail", false},
		{"read mtd5 1 errno 5", 0, "the old directory of (/dev/mtd5) cannot be read, nothing changed", false},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		StageDamagedDirectory({c.fault});
		std::string before = ReadChip();
		EXPECT_EQ(RecoverFISDirTable_M4Tex_V284(), -1) << c.fault;
		EXPECT_TRUE(ReadChip() == before) << c.fault << ": the old directory is not back";
		EXPECT_TRUE(SyslogContains(c.logged)) << c.fault;
		if (c.code != 0) {
			EXPECT_EQ(KLIBErrorGet(), c.code) << c.fault;
		}
		EXPECT_EQ(!DeviceLogLines(" mtd5 erase ").empty(), c.erased) << c.fault;
		EXPECT_EQ(SyslogContains("the old directory of (/dev/mtd5) is written back"), c.erased) << c.fault;
		// Locked again once the unlock was tried.
		EXPECT_EQ(!DeviceLogLines(" mtd5 lock ").empty(), std::string(c.fault).find("read") != 0)
		    << c.fault;
	}
	// When even the old content cannot be written back, it says so.
	ClearSyslog();
	StageDamagedDirectory({"write mtd5 * errno 5"});
	EXPECT_EQ(RecoverFISDirTable_M4Tex_V284(), -1);
	EXPECT_TRUE(SyslogContains("the old directory of (/dev/mtd5) cannot be written back"));
}

// --- the layout locks ---

TEST(PartitionLocks, EveryDeviceButTheBootLoadersOwn) {
	BuildDevices(StandardFlash());
	UPDTSelectLayout(0);
	EXPECT_EQ(UPDTLockAllPartitions(), 0);
	EXPECT_EQ(DeviceLogLines(" lock 0x0+").size(), 6u);
	for (const char *device : {"mtd0 ", "mtd5 "})
		EXPECT_EQ(DeviceLogLines(std::string(device) + "lock ").size(), 1u) << device;
	for (const char *device : {"mtd6 ", "mtd7 "})
		EXPECT_TRUE(DeviceLogLines(device).empty()) << device;
	EXPECT_EQ(UPDTUnlockAllPartitions(), 0);
	EXPECT_EQ(DeviceLogLines(" unlock 0x0+").size(), 6u);
	InjectFault("lock mtd2 1 errno 5");
	EXPECT_EQ(UPDTLockAll(1), -1);
	EXPECT_TRUE(SyslogHas("UPDTLockAll: KORAMTDLockPartition(/dev/mtd2) fail"));
	EXPECT_TRUE(DeviceLogLines("mtd3 lock").size() == 1u);  // only the first round's
	InjectFault("unlock mtd0 1 errno 5");
	EXPECT_EQ(UPDTLockAll(2), -1);
	EXPECT_TRUE(SyslogHas("UPDTLockAll: KORAMTDUnlockPartition(/dev/mtd0) fail"));
}

// --- the saved copy and a plan carried out to the letter ---

// The standard layout and flash, the package directory entered, its directory read.
std::vector<FISDIRENTRY> StageStandardRun() {
	FlashTable flash = WithContents(StandardFlash());
	BuildDevices(flash);
	gUpdateState.nPartitions = UPDTSelectLayout(0);
	current_run().flash().reset(gUpdateState.nPartitions);
	std::filesystem::create_directories("/volume1/pkg");
	strcpy(gszUpdateDir, "/volume1/pkg");
	return ReadFisDirectory(7);
}

// SHA-256 of the first `bytes` bytes of `path` as coreutils' sha256sum (a reader
// independent of the updater's libmd) gives it.
std::string Sha256Of(const std::string &path, uint64_t bytes) {
	RunResult r = Run("/bin/sh", {"-c", "head -c " + std::to_string(bytes) + " \"$1\" | sha256sum", "sh", path});
	return r.out.substr(0, 64);
}

// Owner and permission bits of `path` (not followed), as "uid:mode".
std::string OwnerAndMode(const std::string &path) {
	struct stat st {};
	if (lstat(path.c_str(), &st) != 0)
		return "absent";
	char text[32];
	snprintf(text, sizeof(text), "%u:%04o", st.st_uid, st.st_mode & 07777);
	return text;
}

TEST(SavedCopy, EveryEntryWholeOrTheBackupFails) {
	std::vector<FISDIRENTRY> dir = StageStandardRun();
	umask(0);  // the modes are the updater's own, whatever the caller's umask
	EXPECT_EQ(UPDTBackupOldPartition(dir.data(), static_cast<int>(dir.size())), 0);
	EXPECT_EQ(OwnerAndMode("/volume1/pkg/b@ckup"), "0:0700");
	for (const FISDIRENTRY &entry : dir) {
		std::string path = "/volume1/pkg/b@ckup/mtd_" + EntryName(entry);
		EXPECT_TRUE(ReadFile(path) == ReadPartition(static_cast<int>(&entry - dir.data()))) << EntryName(entry);
		EXPECT_EQ(OwnerAndMode(path), "0:0600") << EntryName(entry);
	}
	EXPECT_EQ(ReadProgress(), "A:65:      ");  // 30 + 5 per entry after the first
	// Complete: marked in use, with the table it was taken of and each copy's size
	// and digests, and recorded as the unfinished run's, until the run ends.
	SavedCopy copy;
	ASSERT_EQ(copy.open("/volume1/pkg"), SavedCopyState::kInUse);
	const std::vector<SavedPartition> &marked = copy.partitions();
	ASSERT_EQ(marked.size(), dir.size());
	for (size_t i = 0; i < dir.size(); ++i) {
		std::string path = "/volume1/pkg/b@ckup/mtd_" + EntryName(dir[i]);
		EXPECT_EQ(EntryName(marked[i].entry), EntryName(dir[i]));
		EXPECT_EQ(marked[i].entry.flash_base, dir[i].flash_base);
		EXPECT_EQ(marked[i].entry.size, dir[i].size);
		EXPECT_EQ(marked[i].entry.data_length, dir[i].data_length);
		EXPECT_EQ(marked[i].bytes, dir[i].size);
		EXPECT_EQ(digest_hex(marked[i].whole), Sha256Of(path, dir[i].size)) << path;
		EXPECT_EQ(digest_hex(marked[i].data), Sha256Of(path, dir[i].data_length)) << path;
	}
	EXPECT_TRUE(copy.prove());
	EXPECT_EQ(OwnerAndMode("/volume1/pkg/b@ckup/in-use"), "0:0600");
	std::string mark = ReadFile("/volume1/pkg/b@ckup/in-use");
	struct stat folder {};
	ASSERT_EQ(stat("/volume1/pkg/b@ckup", &folder), 0);
	EXPECT_EQ(ReadFile("/etc/updater.unfinished"), "/volume1/pkg\nin-use " +
	                                                   Sha256Of("/volume1/pkg/b@ckup/in-use", mark.size()) +
	                                                   "\nb@ckup " + std::to_string(folder.st_dev) + " " +
	                                                   std::to_string(folder.st_ino) + "\n");
	EXPECT_EQ(OwnerAndMode("/etc/updater.unfinished"), "0:0600");
	// While marked, no backup replaces it.
	EXPECT_EQ(UPDTBackupOldPartition(dir.data(), static_cast<int>(dir.size())), -1);
	EXPECT_TRUE(SyslogContains("is the only copy of a flash that an earlier update could not restore"));
	ASSERT_TRUE(release_saved_copy(current_run().own_copy()));
	EXPECT_FALSE(FileExists("/volume1/pkg/b@ckup"));
	EXPECT_FALSE(FileExists("/etc/updater.unfinished"));

	struct Case {
		const char *name;
		void (*change)(std::vector<FISDIRENTRY> &);
		const char *logged;
	} cases[] = {
		{"entry outside the layout", [](std::vector<FISDIRENTRY> &d) { strcpy(d[3].name, "extra"); },
		 "): fail to get device path"},
		{"entry larger than its device", [](std::vector<FISDIRENTRY> &d) { d[1].size += 0x10000; },
		 "): the saved copy [/volume1/pkg/b@ckup/mtd_zImage] holds 1048576 bytes, the partition 1114112"},
		{"a read of the device fails", [](std::vector<FISDIRENTRY> &) { InjectFault("read mtd2 3 errno 5"); },
		 "): fail to read [/dev/mtd2] at 0x8000, errno = 5"},
	};
	for (const auto &c : cases) {
		ClearSyslog();
		std::vector<FISDIRENTRY> changed = dir;
		c.change(changed);
		EXPECT_EQ(UPDTBackupOldPartition(changed.data(), static_cast<int>(changed.size())), -1) << c.name;
		EXPECT_TRUE(SyslogContains(c.logged)) << c.name;
		EXPECT_FALSE(kora::updater::saved_copy_in_use()) << c.name << ": an incomplete copy marked";
		EXPECT_FALSE(FileExists("/etc/updater.unfinished")) << c.name << ": an incomplete copy recorded";
	}
	EXPECT_EQ(UPDTBackupOldPartition(nullptr, 8), -1);
	EXPECT_EQ(UPDTBackupOldPartition(dir.data(), 0), -1);
}

// A plan that names only a FIS entry rewrites that entry and touches nothing else;
// a plan that cannot be carried out fails at once.
TEST(Rollback, CarriesOutThePlanAndNothingElse) {
	std::vector<FISDIRENTRY> dir = StageStandardRun();
	ASSERT_EQ(UPDTBackupOldPartition(dir.data(), static_cast<int>(dir.size())), 0);
	std::string before = ReadChip();
	FISUPDATEENTRY moved{"zImage", 0xFFC50000, 0xF0000, 5};
	ASSERT_EQ(KORAMTDModifyFISEntry("/dev/mtd7", &moved), 0);
	RollbackPlan plan;
	plan.decision = RollbackDecision::kRestore;
	plan.partitions.push_back(PartitionRestore{1, false, false, true});
	current_run().set_rollback_plan(plan);
	ClearSyslog();
	std::string log_before = DeviceLog();
	EXPECT_EQ(UPDTRollBack(dir.data(), static_cast<int>(dir.size())), 0);
	EXPECT_TRUE(ReadChip() == before);
	std::string done = DeviceLog().substr(log_before.size());
	EXPECT_EQ(LinesWith(done, " fisentry ").size(), 1u) << done;
	for (const char *change : {" erase ", " write ", " geometry ", " unlock "})
		EXPECT_TRUE(LinesWith(done, change).empty()) << change;
	EXPECT_TRUE(SyslogHas("UPDTRollBack: skip recoverying [RedBoot]"));
	EXPECT_FALSE(SyslogContains("skip recoverying [zImage]"));

	plan.decision = RollbackDecision::kImpossible;
	current_run().set_rollback_plan(plan);
	EXPECT_EQ(UPDTRollBack(dir.data(), static_cast<int>(dir.size())), -1);
	EXPECT_EQ(UPDTRollBack(nullptr, 8), -1);
}

}  // namespace
