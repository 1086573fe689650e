// migration_steps.cpp - the step table: every migration step of an update, one row
// each, in their order of the run. The flags, the runner before the flash writing
// and the runners after it read it (step_runner.cpp); the steps' own files hold
// what each does.
#include "migrate/migration_steps.h"

#include "context/update_codes.h"
#include "migrate/config/config_steps.h"
#include "stages.h"

namespace kora::updater {

namespace {

using enum StepPhase;
using S = UPDATESTATE;

// {flag, builds that raise it, decider, step, phase, fatal code}
const MigrationStep kSteps[] = {
	// Before the flash writing. The FIS directory repair's flag is the analysis's.
	{&S::fRepairFisDir, kNoBuild, nullptr, RecoverFISDirTable_M4Tex_V284, kBeforeFlash, UPDT_ERR_WRITE_FLASH},
	{&S::fFtpPassiveRange, Below(660), nullptr, UpdateFTPPassivePortRange, kBeforeFlash, UPDT_ERR_MIGRATION},
	{&S::fRsyncConf, Below(484), nullptr, UpdateRsyncdConf, kBeforeFlash, 0},
	{&S::fRsyncSecrets, AtMost(552), nullptr, CheckAndUpdateRsyncdSecrets, kBeforeFlash, 0},
	{&S::fSmmspGroup, Below(556), nullptr, CheckAndUpdateSmmspGroup, kBeforeFlash, 0},
	{&S::fUsbBackup, AtMost(681), nullptr, UpdateUsbBackupToLocalBkp, kBeforeFlash, 0},
	{&S::fNetBackupSets, AtMost(770), nullptr, UpdateNetBackupSets, kBeforeFlash, 0},
	{&S::fCodePages, Below(808), nullptr, UpdateCodepageKeys, kBeforeFlash, 0},
	// Phase C, before the database step.
	{&S::fPhotoEaDir, AtMost(702), nullptr, UpdatePhotoEaDirPerms, kAfterFlash, 0},
	// The configuration migration (migrate/config/). The failures of the first seven
	// make it fail; fWriteableMigration is the analysis's; fRestrictPerms is raised
	// for no build: its step stays off.
	{&S::fRemoveRcAtalk, AtMost(107), nullptr, UPDTRemoveRcAtalk, kConfiguration, UPDT_ERR_CONFIG},
	{&S::fRemovePapdConf, AtMost(210), nullptr, UPDTRemovePapdConf, kConfiguration, UPDT_ERR_CONFIG},
	{&S::fFtpAccounts, AtMost(229), nullptr, ftp_accounts_step, kConfiguration, UPDT_ERR_CONFIG},
	{&S::fRemoveProfile, AtMost(250), nullptr, UPDTRemoveProfile, kConfiguration, UPDT_ERR_CONFIG},
	{&S::fRemoveJumboFrame, AtMost(251), nullptr, UPDTRemoveJumboFrameScript, kConfiguration, UPDT_ERR_CONFIG},
	{nullptr, kNoBuild, nullptr, UPDTRemoveManutilConf, kConfiguration, UPDT_ERR_CONFIG},
	{&S::fWriteableMigration, kNoBuild, nullptr, UPDTSaveWriteableConfigs, kConfiguration, UPDT_ERR_CONFIG},
	{nullptr, kNoBuild, nullptr, UPDTRemovePhpIni, kConfiguration, 0},
	{nullptr, kNoBuild, nullptr, UPDTCleanCrontab, kConfiguration, 0},
	{&S::fMtuValueJumbo, AtMost(308), nullptr, UPDTConvertJumboMtuValue, kConfiguration, 0},
	{&S::fMtuValueToEth0, Below(548), nullptr, UPDTMoveMtuValueToEth0, kConfiguration, 0},
	{&S::fPasswdHomes, AtMost(770), nullptr, UPDTRewritePasswdHomes, kConfiguration, 0},
	{&S::fUserConf, AtMost(770), nullptr, UPDTWriteUserConf, kConfiguration, 0},
	{&S::fMailUsers, Below(776), nullptr, UPDTAddMailUsers, kConfiguration, 0},
	{&S::fBondMtu, AtMost(865), bond0_mtu_step_needed, UPDTCopyEth0MtuToBond0, kConfiguration, 0},
	{&S::fFtpWriteOnly, Below(868), nullptr, ftp_write_only_step, kConfiguration, 0},
	{&S::fBondModeAlb, AtMost(886), nullptr, UPDTChangeBondModeAlb, kConfiguration, 0},
	{&S::fAutoBlock, AtMost(886), nullptr, ftp_deny_list_step, kConfiguration, 0},
	{&S::fSqueezeCenterLinks, Below(888), nullptr, UPDTRepairSqueezeCenterLinks, kConfiguration, 0},
	{&S::fRemoveEventTest, AtMost(902), nullptr, UPDTRemoveEventTestKey, kConfiguration, 0},
	{&S::fRestrictPerms, kNoBuild, nullptr, UPDTRestrictPasswordFiles, kConfiguration, 0},
};

}  // namespace

std::span<const MigrationStep> migration_steps() noexcept { return kSteps; }

}  // namespace kora::updater
