// migration_flags.cpp - UPDTSetMigrationFlags: which configuration migration steps
// an update from the installed build needs. Each step was made necessary by one
// build; it runs for every installed build older than that, as the table says.
#include <climits>

#include "analysis/analysis.h"
#include "report/log.h"
#include "context/update_state.h"

namespace {

// The installed builds that need a step: lowest <= b <= highest. The table is
// written with the comparison of each step ("at most n" or "below n").
struct Builds {
	int lowest;
	int highest;
};
constexpr Builds AtMost(int n) { return {INT_MIN, n}; }
constexpr Builds Below(int n) { return {INT_MIN, n - 1}; }
constexpr Builds Between(int low, int high) { return {low, high}; }

struct FlagRule {
	int UPDATESTATE::*flag;
	int bits;  // the value or'ed into the flag (the photo steps collect bits)
	Builds builds;
};

// In the order of the update state record. fBondMtu needs the bonding test too
// (below); fWriteableMigration and fRepairFisDir are raised by the analysis itself;
// fRestrictPerms is raised for no build: its step stays off.
constexpr FlagRule kRules[] = {
    {&UPDATESTATE::iPhotoDbSteps, 1, Between(401, 424)},  // photo table changes
    {&UPDATESTATE::iPhotoDbSteps, 2, Between(401, 481)},  // video tables
    {&UPDATESTATE::fDropMediaDb, 1, Below(868)},
    {&UPDATESTATE::fDumpDatabases, 1, AtMost(882)},
    {&UPDATESTATE::fRemoveRcAtalk, 1, AtMost(107)},
    {&UPDATESTATE::fRemovePapdConf, 1, AtMost(210)},
    {&UPDATESTATE::fFtpAccounts, 1, AtMost(229)},
    {&UPDATESTATE::fRemoveProfile, 1, AtMost(250)},
    {&UPDATESTATE::fRemoveJumboFrame, 1, AtMost(251)},
    {&UPDATESTATE::fMtuValueJumbo, 1, AtMost(308)},
    {&UPDATESTATE::fMtuValueToEth0, 1, Below(548)},
    {&UPDATESTATE::fPasswdHomes, 1, AtMost(770)},
    {&UPDATESTATE::fUserConf, 1, AtMost(770)},
    {&UPDATESTATE::fMailUsers, 1, Below(776)},
    {&UPDATESTATE::fFtpWriteOnly, 1, Below(868)},
    {&UPDATESTATE::fBondModeAlb, 1, AtMost(886)},
    {&UPDATESTATE::fAutoBlock, 1, AtMost(886)},
    {&UPDATESTATE::fSqueezeCenterLinks, 1, Below(888)},
    {&UPDATESTATE::fRemoveEventTest, 1, AtMost(902)},
    {&UPDATESTATE::fFtpPassiveRange, 1, Below(660)},
    {&UPDATESTATE::fRsyncConf, 1, Below(484)},
    {&UPDATESTATE::fRsyncSecrets, 1, AtMost(552)},
    {&UPDATESTATE::fSmmspGroup, 1, Below(556)},
    {&UPDATESTATE::fUsbBackup, 1, AtMost(681)},
    {&UPDATESTATE::fPhotoEaDir, 1, AtMost(702)},
    {&UPDATESTATE::fNetBackupSets, 1, AtMost(770)},
    {&UPDATESTATE::fCodePages, 1, Below(808)},
};

// fBondMtu: installed builds up to this one, when the bonding test holds.
constexpr int kBondMtuUpTo = 865;

}  // namespace

int UPDTSetMigrationFlags(int iBuild) {
	for (const FlagRule &rule : kRules)
		if (iBuild >= rule.builds.lowest && iBuild <= rule.builds.highest)
			gUpdateState.*rule.flag |= rule.bits;
	if (iBuild > kBondMtuUpTo)
		return 0;
	int bond = kora::updater::bond0_needs_its_own_mtu();
	if (bond < 0) {
		UPDT_LOG(__func__, "the network interfaces or bond0_mtu cannot be read: the bond0 MTU "
		                   "step cannot be decided");
		return -1;
	}
	if (bond == 1)
		gUpdateState.fBondMtu = 1;
	return 0;
}
