// preflash_steps.cpp - the table of the steps before the flash writing and its runner.
#include "migrate/preflash_steps.h"

#include "stages.h"
#include "context/update_codes.h"
#include "context/update_state.h"

namespace kora::updater {

namespace {

const PreflashStep kSteps[] = {
	{&UPDATESTATE::fRepairFisDir, RecoverFISDirTable_M4Tex_V284, UPDT_ERR_WRITE_FLASH},
	{&UPDATESTATE::fFtpPassiveRange, UpdateFTPPassivePortRange, UPDT_ERR_MIGRATION},
	{&UPDATESTATE::fRsyncConf, UpdateRsyncdConf, 0},
	{&UPDATESTATE::fRsyncSecrets, CheckAndUpdateRsyncdSecrets, 0},
	{&UPDATESTATE::fSmmspGroup, CheckAndUpdateSmmspGroup, 0},
	{&UPDATESTATE::fUsbBackup, UpdateUsbBackupToLocalBkp, 0},
	{&UPDATESTATE::fNetBackupSets, UpdateNetBackupSets, 0},
	{&UPDATESTATE::fCodePages, UpdateCodepageKeys, 0},
};

}  // namespace

std::span<const PreflashStep> preflash_steps() noexcept { return kSteps; }

int run_preflash_steps(std::span<const PreflashStep> steps) {
	for (const PreflashStep &s : steps) {
		if (!(gUpdateState.*s.flag))
			continue;
		if (s.step() < 0 && s.fatal_code != 0)
			return s.fatal_code;
	}
	return 0;
}

}  // namespace kora::updater
