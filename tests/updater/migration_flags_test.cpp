// The migration flags by installed build: each flag at the edges of the builds that
// raise it, the photo steps' bits, the builds above every step, and the bonding
// test on real interfaces with a staged bond.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "support/appliance.hpp"
#include "support/network.hpp"
#include "context/update_state.h"

using namespace kora::test;

namespace {

// One flag: the builds at its edges and the value each leaves in it.
struct FlagCase {
	const char *label;
	// This is a pointer to an int member, so one test body can check any flag through
	// gUpdateState.*flag.
	int UPDATESTATE::*flag;
	std::vector<std::pair<int, int>> builds;  // {installed build, flag afterwards}
};
// Failure messages print the label instead of the struct's bytes.
void PrintTo(const FlagCase &c, std::ostream *out) { *out << c.label; }

// Each list brackets a flag's edges. PhotoDbSteps is 0 at 400, 3 from 401 to 424, 2 from 425 to
// 481 and 0 again at 482. Every other flag is 1 at its last build and 0 one build later.
const FlagCase kFlagCases[] = {
    {"PhotoDbSteps", &UPDATESTATE::iPhotoDbSteps,
     {{400, 0}, {401, 3}, {424, 3}, {425, 2}, {481, 2}, {482, 0}}},
    {"DropMediaDb", &UPDATESTATE::fDropMediaDb, {{867, 1}, {868, 0}}},
    {"DumpDatabases", &UPDATESTATE::fDumpDatabases, {{882, 1}, {883, 0}}},
    {"RemoveRcAtalk", &UPDATESTATE::fRemoveRcAtalk, {{1, 1}, {107, 1}, {108, 0}}},
    {"RemovePapdConf", &UPDATESTATE::fRemovePapdConf, {{210, 1}, {211, 0}}},
    {"FtpAccounts", &UPDATESTATE::fFtpAccounts, {{229, 1}, {230, 0}}},
    {"RemoveProfile", &UPDATESTATE::fRemoveProfile, {{250, 1}, {251, 0}}},
    {"RemoveJumboFrame", &UPDATESTATE::fRemoveJumboFrame, {{251, 1}, {252, 0}}},
    {"MtuValueJumbo", &UPDATESTATE::fMtuValueJumbo, {{308, 1}, {309, 0}}},
    {"MtuValueToEth0", &UPDATESTATE::fMtuValueToEth0, {{547, 1}, {548, 0}}},
    {"PasswdHomes", &UPDATESTATE::fPasswdHomes, {{770, 1}, {771, 0}}},
    {"UserConf", &UPDATESTATE::fUserConf, {{770, 1}, {771, 0}}},
    {"MailUsers", &UPDATESTATE::fMailUsers, {{775, 1}, {776, 0}}},
    {"FtpWriteOnly", &UPDATESTATE::fFtpWriteOnly, {{867, 1}, {868, 0}}},
    {"BondModeAlb", &UPDATESTATE::fBondModeAlb, {{886, 1}, {887, 0}}},
    {"AutoBlock", &UPDATESTATE::fAutoBlock, {{886, 1}, {887, 0}}},
    {"SqueezeCenterLinks", &UPDATESTATE::fSqueezeCenterLinks, {{887, 1}, {888, 0}}},
    {"RemoveEventTest", &UPDATESTATE::fRemoveEventTest, {{902, 1}, {903, 0}}},
    {"FtpPassiveRange", &UPDATESTATE::fFtpPassiveRange, {{659, 1}, {660, 0}}},
    {"RsyncConf", &UPDATESTATE::fRsyncConf, {{483, 1}, {484, 0}}},
    {"RsyncSecrets", &UPDATESTATE::fRsyncSecrets, {{552, 1}, {553, 0}}},
    {"SmmspGroup", &UPDATESTATE::fSmmspGroup, {{555, 1}, {556, 0}}},
    {"UsbBackup", &UPDATESTATE::fUsbBackup, {{681, 1}, {682, 0}}},
    {"PhotoEaDir", &UPDATESTATE::fPhotoEaDir, {{702, 1}, {703, 0}}},
    {"NetBackupSets", &UPDATESTATE::fNetBackupSets, {{770, 1}, {771, 0}}},
    {"CodePages", &UPDATESTATE::fCodePages, {{807, 1}, {808, 0}}},
    // Never raised by the build; the analysis raises these two, the last is off.
    {"WriteableMigration", &UPDATESTATE::fWriteableMigration, {{1, 0}, {261, 0}}},
    {"RepairFisDir", &UPDATESTATE::fRepairFisDir, {{284, 0}}},
    {"RestrictPerms", &UPDATESTATE::fRestrictPerms, {{1, 0}, {960, 0}}},
};

class MigrationFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(MigrationFlags, RaisedUpToItsBuild) {
	const FlagCase &c = GetParam();
	// The state is zeroed before each build, because flags already raised stay raised and would
	// otherwise carry over from the previous build in the list.
	for (auto [build, expected] : c.builds) {
		gUpdateState = UPDATESTATE{};
		EXPECT_EQ(UPDTSetMigrationFlags(build), 0);
		EXPECT_EQ(gUpdateState.*c.flag, expected) << "build " << build;
	}
}

// The label becomes the parameter's name, for example
// EachFlag/MigrationFlags.RaisedUpToItsBuild/PhotoDbSteps. Labels must therefore be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachFlag, MigrationFlags, testing::ValuesIn(kFlagCases),
                         [](const testing::TestParamInfo<FlagCase> &row) {
	                         return std::string(row.param.label);
                         });

// One build raises several flags at once. 770 raises all five, 775 only the mail and code page
// flags, and 807 only the code pages, matching each flag's last build in kFlagCases.
TEST(MigrationFlagsByBuild, StepsOfOneBuild) {
	struct Case {
		int build;
		int homes, user_conf, mail, net_backup, code_pages;
	} cases[] = {
	    {770, 1, 1, 1, 1, 1},
	    {775, 0, 0, 1, 0, 1},
	    {807, 0, 0, 0, 0, 1},
	};
	for (const Case &c : cases) {
		gUpdateState = UPDATESTATE{};
		ASSERT_EQ(UPDTSetMigrationFlags(c.build), 0);
		EXPECT_EQ(gUpdateState.fPasswdHomes, c.homes) << c.build;
		EXPECT_EQ(gUpdateState.fUserConf, c.user_conf) << c.build;
		EXPECT_EQ(gUpdateState.fMailUsers, c.mail) << c.build;
		EXPECT_EQ(gUpdateState.fNetBackupSets, c.net_backup) << c.build;
		EXPECT_EQ(gUpdateState.fCodePages, c.code_pages) << c.build;
	}
}

TEST(MigrationFlagsByBuild, NoFlagAbove902AndNoneCleared) {
	// INT_MAX, the largest int, checks that a very high build raises nothing either.
	for (int build : {903, 1000, INT_MAX}) {
		gUpdateState = UPDATESTATE{};
		ASSERT_EQ(UPDTSetMigrationFlags(build), 0);
		UPDATESTATE none{};
		// The whole struct is compared with a zeroed one, so any flag raised here fails the check.
		EXPECT_EQ(memcmp(&gUpdateState, &none, sizeof(none)), 0) << build;
	}
	// A flag already raised stays raised.
	gUpdateState = UPDATESTATE{};
	// The flag is raised by hand, and 903 raises nothing itself. The check therefore shows the
	// call never clears a flag.
	gUpdateState.fCodePages = 1;
	ASSERT_EQ(UPDTSetMigrationFlags(903), 0);
	EXPECT_EQ(gUpdateState.fCodePages, 1);
}

// The bonding test: real interfaces, the bond staged; the settings file as given.
struct BondCase {
	const char *label;
	std::vector<TestInterface> interfaces;
	bool bonded;                // eth0 and eth1 enslaved to bond0
	// A directory at the settings path makes the file unreadable as a file.
	const char *settings;       // /etc/korainfo.conf; nullptr: none; "DIR": a directory
	int build;
	// 0 on success; -1 when the settings cannot be read.
	int result;                 // of UPDTSetMigrationFlags
	int bond_mtu;               // fBondMtu afterwards
};
void PrintTo(const BondCase &c, std::ostream *out) { *out << c.label; }

const std::vector<TestInterface> kBondedPorts = {{.name = "eth0"}, {.name = "eth1"},
                                                 {.name = "bond0"}};

// fBondMtu is raised only when bond0 holds eth0 and eth1, the build is 865 and there is no
// bond0_mtu key. A missing settings file counts as no key. An overlong value still counts as a
// present key.
const BondCase kBondCases[] = {
    {"Bond0AloneWithoutKey", kBondedPorts, true, "eth0_mtu=\"9000\"\n", 865, 0, 1},
    {"Bond0AloneNoSettingsFile", kBondedPorts, true, nullptr, 865, 0, 1},
    {"Build866IsNotTested", kBondedPorts, true, "eth0_mtu=\"9000\"\n", 866, 0, 0},
    {"Bond0HasItsKey", kBondedPorts, true, "bond0_mtu=\"9000\"\n", 865, 0, 0},
    {"Bond0HasAnOverlongKey", kBondedPorts, true, "bond0_mtu=\"12345678901234567\"\n", 865, 0, 0},
    {"Bond0AndAnUnbondedPort", kBondedPorts, false, "", 865, 0, 0},
    {"NoBond", {{.name = "eth0"}}, false, "", 865, 0, 0},
    {"SettingsUnreadable", kBondedPorts, true, "DIR", 865, -1, 0},
};

class BondTest : public testing::TestWithParam<BondCase> {};

TEST_P(BondTest, Case) {
	const BondCase &c = GetParam();
	TestNetwork net(c.interfaces);
	if (c.bonded)
		StageBond("bond0", {"eth0", "eth1"});
	// Writing a file under /etc/korainfo.conf makes that path a directory, which the
	// "SettingsUnreadable" case needs.
	if (c.settings != nullptr && std::string(c.settings) == "DIR")
		WriteFile("/etc/korainfo.conf/keep", "");
	else if (c.settings != nullptr)
		WriteFile("/etc/korainfo.conf", c.settings);
	gUpdateState = UPDATESTATE{};
	EXPECT_EQ(UPDTSetMigrationFlags(c.build), c.result);
	EXPECT_EQ(gUpdateState.fBondMtu, c.bond_mtu);
	// The syslog message is expected exactly when the call fails, and absent on success.
	EXPECT_EQ(SyslogContains("bond0_mtu cannot be read"), c.result != 0);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, BondTest, testing::ValuesIn(kBondCases),
                         [](const testing::TestParamInfo<BondCase> &row) {
	                         // The case labels name the parameters, as in the flag suite.
	                         return std::string(row.param.label);
                         });

}  // namespace
