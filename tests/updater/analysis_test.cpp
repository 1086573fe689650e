// The package analysis, end to end through the update program: which packages it
// accepts and refuses, with the code, the syslog line and the message for the user;
// the system partition's room from the disk (through sfdisk) or from the RAID
// array. A refused package never reaches the flash phase.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "support/network.hpp"
#include "support/programs.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPackage = "/volume1/pkg";
constexpr const char *kNoRoomMessage =
    "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all files "
    "and restore to factory default.\"\n";

// How /dev/hda answers sfdisk.
enum class Disk {
	kListed,          // partition 1 and 3 as the case gives them
	kNoSfdisk,        // no program at /sbin/sfdisk
	kFails,           // sfdisk exits 1 for partition 1
	kPrintsNothing,   // sfdisk exits 0 without a line for partition 1
	kBootFlag,        // partition 1 is bootable: sfdisk lists its flag as a field
	kPrintsThenFails, // a listing line, then exit status 3
};

struct AnalysisCase {
	const char *label;
	std::string installed;               // /etc.defaults/VERSION
	std::string package;                 // the package's VERSION
	int code;                            // exit status
	const char *logged = nullptr;        // part of a syslog line, or nullptr
	bool no_room_message = false;        // /tmp/update.message tells of the room
	mode_t package_mode = 0644;
	long long sectors1 = 220000;         // partition 1 of /dev/hda
	long long start3 = 2000000;          // start sector of partition 3
	Disk disk = Disk::kListed;
};
void PrintTo(const AnalysisCase &c, std::ostream *out) { *out << c.label; }

std::string Installed(const char *build = "499", const char *major = "2") {
	return VersionText(major, build);
}
std::string Package(const char *extract = "99000", const char *build = "500",
                    const char *major = "2", const char *unique = kModel) {
	return VersionText(major, build, unique, extract);
}

const AnalysisCase kCases[] = {
    {"Build500Of500Refused", Installed("500"), Package(), 10,
     "orgBuildNumber = 500, newBuildNumber=500"},
    {"Build499Of500Accepted", Installed("499"), Package(), 0},
    {"InstalledMajor1Refused", Installed("499", "1"), Package(), 13, "orgMajorVersion=1"},
    {"PackageMajor1Refused", Installed(), Package("99000", "500", "1"), 13, "orgMajorVersion=2"},
    {"EmptyPackageVersion", Installed(), "", 7, "the file [/volume1/pkg/VERSION]"},
    {"PackageVersionOwnerCannotRead", Installed(), Package(), 7,
     "the file [/volume1/pkg/VERSION]", false, 0200},
    {"PackageMajorNotANumber", Installed(), Package("99000", "500", "x"), 7,
     "buildnumber or major version == 0"},
    {"PackageMajorOverflowsItsBuffer", Installed(), Package("99000", "500", "10000"), 7,
     "fail to read new major version"},
    {"InstalledBuildZero", Installed("0"), Package(), 6, "buildnumber or major version == 0"},
    {"IdentifiersDifferOnlyInCase", Installed(), Package("99000", "500", "2", "KORALINK_Test_2HD"),
     0},
    {"IdentifiersDiffer", Installed(), Package("99000", "500", "2", "koralink_other_2hd"), 12,
     "szOrgCompany = [koralink_test_2hd], szNewCompany=[koralink_other_2hd]"},
    {"Extract99760FitsPartitionOf220000Sectors", Installed(), Package("99760"), 0},
    {"Extract99761DoesNotFit", Installed(), Package("99761"), 16,
     "System Partition is not sufficient. (110000 < 110001)", true},
    {"LegacyLayoutCounts361431", Installed(), Package("351191"), 0, nullptr, false, 0644, 273042,
     1333332},
    {"LegacyLayoutFull", Installed(), Package("351192"), 16,
     "System Partition is not sufficient. (361431 < 361432)", true, 0644, 273042, 1333332},
    {"Partition3At1333331IsNoLegacyLayout", Installed(), Package("126282"), 16,
     "System Partition is not sufficient. (136521 < 136522)", true, 0644, 273042, 1333331},
    // Inputs that cannot be read are never taken for room or for nothing to unpack.
    {"ExtractSizeNotANumber", Installed(), Package("99k"), 7,
     "extractsize=[99k] is not a number of KB"},
    {"NoSfdisk", Installed(), Package(), 16, "RCPartitionConfigs(/dev/hda1) failed", true, 0644,
     220000, 2000000, Disk::kNoSfdisk},
    {"SfdiskFails", Installed(), Package(), 16, "RCPartitionConfigs(/dev/hda1) failed", true,
     0644, 220000, 2000000, Disk::kFails},
    {"SfdiskPrintsNothing", Installed(), Package(), 16, "-N1 /dev/hda] listed nothing", true,
     0644, 220000, 2000000, Disk::kPrintsNothing},
    // The size is the partition's (110000 KB), not its end sector.
    {"BootablePartitionOf220000Sectors", Installed(), Package("99760"), 0, nullptr, false, 0644,
     220000, 2000000, Disk::kBootFlag},
    {"BootablePartitionFull", Installed(), Package("99761"), 16,
     "System Partition is not sufficient. (110000 < 110001)", true, 0644, 220000, 2000000,
     Disk::kBootFlag},
    {"SfdiskPrintsThenFails", Installed(), Package(), 16, "-N1 /dev/hda] failed (status 0x300)",
     true, 0644, 220000, 2000000, Disk::kPrintsThenFails},
};

void StageDiskOf(const AnalysisCase &c) {
	switch (c.disk) {
	case Disk::kListed: StageDisk(c.sectors1, c.start3); break;
	case Disk::kNoSfdisk: break;
	case Disk::kFails:
		StageDisk(c.sectors1, c.start3);
		WriteFile("/sim/sfdisk", "/dev/hda 1 exit 1\n");
		break;
	case Disk::kPrintsNothing:
		StageDisk(c.sectors1, c.start3);
		WriteFile("/sim/sfdisk", "/dev/hda 1 exit 0\n");
		break;
	case Disk::kBootFlag:
		InstallStandIn("/sbin/sfdisk");
		WriteFile("/sim/sfdisk",
		          "/dev/hda 1 print /dev/hda1   *        63    220062    220000  83  Linux\n"
		          "/dev/hda 3 print /dev/hda3   2000000   2099999   100000  83  Linux\n");
		break;
	case Disk::kPrintsThenFails:
		WriteFile("/sbin/sfdisk",
		          "#!/bin/sh\necho '/dev/hda1 63 220062 220000 83 Linux'\nexit 3\n", 0755);
		break;
	}
}

class Analysis : public testing::TestWithParam<AnalysisCase> {};

TEST_P(Analysis, Outcome) {
	const AnalysisCase &c = GetParam();
	StageInstalled(c.installed);
	WriteFile(std::string(kPackage) + "/VERSION", c.package, c.package_mode);
	StageDiskOf(c);
	BuildDevices(StandardFlash());
	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, c.code) << r.err;
	if (c.code == 0) {
		EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
		EXPECT_TRUE(SyslogHas("number of partitions = [8]"));
		return;
	}
	// Refused in phase A: the flash was never read.
	EXPECT_EQ(ReadProgress(), Line("A:-" + std::to_string(c.code) + ":"));
	EXPECT_TRUE(SyslogContains("): fail to analyze, error = " + std::to_string(c.code)));
	EXPECT_EQ(DeviceLogLines("mtd").size(), 0u);
	if (c.logged != nullptr) {
		EXPECT_TRUE(SyslogContains(c.logged)) << c.logged;
	}
	EXPECT_EQ(ReadFile("/tmp/update.message"), c.no_room_message ? kNoRoomMessage : "");
	EXPECT_EQ(ReadFile("/var/log/koraupdate.log").find("Upgrade from version"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Packages, Analysis, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AnalysisCase> &row) {
	                         return std::string(row.param.label);
                         });

TEST(Analysis, AcceptedPackageIsLoggedAsRead) {
	StageInstalled(VersionText("2", "499"));
	WriteFile(std::string(kPackage) + "/VERSION",
	          "majorversion=\"3\"\nminorversion=\"0\"\nbuildphase=\"RC1\"\nbuildnumber=\"0612\"\n"
	          "unique=\"koralink_test_2hd\"\nextractsize=\"1000\"\n");
	StageDisk(220000);
	BuildDevices(StandardFlash());
	ASSERT_EQ(RunPackage(kPackage).status, 0);
	// The version texts as written, and sfdisk asked for partitions 1 and 3 of hda.
	EXPECT_NE(ReadFile("/var/log/koraupdate.log")
	              .find("\tUpgrade from version 2.1.GM.499 to version 3.0.RC1.0612\n"),
	          std::string::npos);
	EXPECT_EQ(ReadFile("/sim/sfdisk.log"), "-l -uS -N1 /dev/hda\n-l -uS -N3 /dev/hda\n");
}

// A setting that decides a migration step and cannot be read stops the run before
// the flash: here bond0_mtu, with bond0 the only interface up.
TEST(Analysis, UnreadableSettingThatDecidesAStepStopsTheRun) {
	TestNetwork net({{.name = "eth0"}, {.name = "eth1"}, {.name = "bond0"}});
	StageBond("bond0", {"eth0", "eth1"});
	StageAcceptedUpdate(kPackage);
	StageInstalled(VersionText("2", "865"));
	unlink("/etc/korainfo.conf");
	WriteFile("/etc/korainfo.conf/keep", "");  // a directory: it opens, but never reads
	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 6);
	EXPECT_EQ(ReadProgress(), Line("A:-6:"));
	EXPECT_TRUE(SyslogContains("the network interfaces or bond0_mtu cannot be read"));
	EXPECT_EQ(DeviceLogLines("mtd").size(), 0u);
}

// On a RAID model the room is the device size of /dev/md0; sfdisk is never asked.
struct RaidCase {
	const char *label;
	bool running;
	uint64_t dev_size;
	const char *extract;
	int code;
	const char *logged;
};
void PrintTo(const RaidCase &c, std::ostream *out) { *out << c.label; }

const RaidCase kRaidCases[] = {
    {"DeviceSizeHoldsThePackage", true, 110000ULL * 1024, "99760", 0, nullptr},
    {"DeviceSizeTooSmall", true, 110000ULL * 1024, "99761", 16,
     "System Partition is not sufficient. (110000 < 110001)"},
    {"ArrayNotRunning", false, 110000ULL * 1024, "1", 16,
     "Failed to get RAID info, err=0, errno=0x600"},
    // 4 TiB is 2^32 KB: a 32-bit capacity would read 0.
    {"FourTebibyteArrayIsNotCut", true, 4ULL << 40, "99000", 0, nullptr},
};

class AnalysisOnRaid : public testing::TestWithParam<RaidCase> {};

TEST_P(AnalysisOnRaid, Outcome) {
	const RaidCase &c = GetParam();
	InstallStandIn("/bin/get_key_value");
	StageInstalled(VersionText("2", "499"), kModel, "supportraid=\"yes\"\n");
	WriteFile(std::string(kPackage) + "/VERSION", VersionText("2", "500", kModel, c.extract));
	MdTable md;
	md.running = c.running;
	md.dev_size = c.dev_size;
	BuildDevices(StandardFlash(), md);
	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, c.code);
	EXPECT_EQ(ReadFile("/tmp/update.message"), c.code == 16 ? kNoRoomMessage : "");
	if (c.logged != nullptr) {
		EXPECT_TRUE(SyslogContains(c.logged)) << c.logged;
	}
	EXPECT_FALSE(FileExists("/sim/sfdisk.log"));
}

INSTANTIATE_TEST_SUITE_P(Arrays, AnalysisOnRaid, testing::ValuesIn(kRaidCases),
                         [](const testing::TestParamInfo<RaidCase> &row) {
	                         return std::string(row.param.label);
                         });

}  // namespace
