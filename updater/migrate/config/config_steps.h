// config_steps.h - the steps of the configuration migration after the flash writing
// (UPDTUpdateConfig), one file each in migrate/config/; their order, flags and
// whether a failure counts are their rows of the step table
// (migrate/migration_steps.cpp).
//
// Each step returns 0, or -1 after logging its own failure; whether a failure makes
// the whole migration fail (and the run roll the flash back, code 17) is the
// table's business, not the step's.
#pragma once

namespace kora::updater {

// The FTP steps report to the migration, which logs their failure
// (update_config.cpp): these are their rows' steps.
int ftp_accounts_step();
int ftp_write_only_step();
int ftp_deny_list_step();

// What decides the bond0 MTU step's flag beside the installed build (bond_check.cpp):
// 1 when the only interface up (bond slaves left out) is bond0 and
// /etc/korainfo.conf has no bond0_mtu; 0 when not; -1 when the interface list or the
// settings file cannot be read (logged, as the step that cannot be decided).
int bond0_mtu_step_needed();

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
int UPDTRewritePasswdHomes(void);     // 12: passwd_homes.cpp
int UPDTWriteUserConf(void);          // 13: user_conf.cpp
int UPDTAddMailUsers(void);           // 14: mail_users.cpp
int UPDTCopyEth0MtuToBond0(void);     // 15: bond_mtu.cpp
int ConvertFTPWriteOnlyFlag(void);    // 16: ftp_write_only.cpp
int UPDTChangeBondModeAlb(void);      // 17: bond_mode_alb.cpp
int AutoBlockConvertFTPBlockIP(void); // 18: ftp_deny_autoblock.cpp
int UPDTRepairSqueezeCenterLinks(void); // 19: squeezecenter_links.cpp
int UPDTRemoveEventTestKey(void);     // 20: remove_event_test.cpp
int UPDTRestrictPasswordFiles(void);  // 21: restrict_perms.cpp
