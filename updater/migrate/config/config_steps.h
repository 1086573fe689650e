// config_steps.h - the steps of the configuration migration after the flash writing
// (UPDTUpdateConfig), one file each in migrate/config/, in their order of the run.
//
// Each step returns 0, or -1 after logging its own failure; whether a failure makes
// the whole migration fail (and the run roll the flash back, code 17) is the
// sequence's business (update_config.cpp), not the step's.
#pragma once

#include <span>

#include "context/update_state.h"

namespace kora::updater {

struct ConfigStep {
	int UPDATESTATE::*flag;  // the step runs only when this flag is set; nullptr: always
	int (*step)(void);
	bool counts;             // a failure makes the migration fail
};

// The steps of the migration, in order.
std::span<const ConfigStep> config_steps() noexcept;

// Runs every step of `steps` whose flag is set, in order, all of them whatever an
// earlier one gave. 0, or -1 when a step that counts failed.
int run_config_steps(std::span<const ConfigStep> steps);

// The function name the steps' "file:line(function)" messages carry.
inline constexpr const char *kConfigFunction = "UPDTUpdateConfig";

// Removes `path`; a file that is not there counts as removed. 0, or the errno of
// the failed removal.
int remove_old_file(const char *path);
// remove_old_file, logging a failure as "Failed to update [<path>], errno=(..)[..]".
// 0 or -1.
int remove_old_file_logged(const char *path);
// remove_old_file, logging a failure as "Failed to remove <shown>, errno=(..)[..]".
// 0 or -1.
int remove_old_file_as(const char *path, const char *shown);

}  // namespace kora::updater

// The steps, each in the file its comment names.
int UPDTRemoveRcAtalk(void);          // 1: remove_rc_atalk.cpp
int UPDTRemovePapdConf(void);         // 2: remove_papd_conf.cpp
int UPDTAddFtpAccounts(void);         // 3: ftp_accounts.cpp (not built yet)
int UPDTRemoveProfile(void);          // 4: remove_profile.cpp
int UPDTRemoveJumboFrameScript(void); // 5: remove_jumbo_frame.cpp
int UPDTRemoveManutilConf(void);      // 6: remove_manutil_conf.cpp
int UPDTSaveWriteableConfigs(void);   // 7: writeable_configs.cpp
int UPDTRemovePhpIni(void);           // 8: remove_php_ini.cpp
int UPDTCleanCrontab(void);           // 9: crontab_cleanup.cpp
int UPDTConvertJumboMtuValue(void);   // 10: mtu_value_jumbo.cpp
int UPDTMoveMtuValueToEth0(void);     // 11: mtu_value_to_eth0.cpp
int UPDTRewritePasswdHomes(void);     // 12: passwd_homes.cpp (not built yet)
int UPDTWriteUserConf(void);          // 13: user_conf.cpp (not built yet)
int UPDTAddMailUsers(void);           // 14: mail_users.cpp (not built yet)
int UPDTCopyEth0MtuToBond0(void);     // 15: bond_mtu.cpp
int ConvertFTPWriteOnlyFlag(void);    // 16: ftp_write_only.cpp (not built yet)
int UPDTChangeBondModeAlb(void);      // 17: bond_mode_alb.cpp
int AutoBlockConvertFTPBlockIP(void); // 18: ftp_deny_autoblock.cpp (not built yet)
int UPDTRepairSqueezeCenterLinks(void); // 19: squeezecenter_links.cpp
int UPDTRemoveEventTestKey(void);     // 20: remove_event_test.cpp
int UPDTRestrictPasswordFiles(void);  // 21: restrict_perms.cpp
