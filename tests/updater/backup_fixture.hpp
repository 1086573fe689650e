// backup_fixture.hpp - the old backup settings of an installed system, for the
// backup migration steps and the update runs: the main settings file's USB backup
// keys, the former USB backup tool's job in /etc/crontab, ordinary, USB and eSATA
// shares in smb.conf, network backup sets and folders under
// /var/services/NetBackup.
#pragma once

#include <string>

namespace kora::test {

inline constexpr const char *kOldJobLine = "30\t3\t*\t*\t1,3,5\troot\t/usr/kora/bin/korausbbkp -b\n";
inline constexpr const char *kNewJobLine =
    "30\t3\t*\t*\t1,3,5\troot\t/usr/kora/bin/koralocalbkp -a \"MyBackupSet\"\n";
inline constexpr const char *kCrontabHead = "SHELL=/bin/sh\n17\t*\t*\t*\t*\troot\trun-parts /etc/cron.hourly\n";
// The network sets before the run (Daily backs up another share).
inline constexpr const char *kNetSets =
    "[Daily]\n\tbkp_server=\"10.0.0.2\"\n\tbkp_shares=\"music\"\n[Weekly]\n\tbkp_server=\"10.0.0.3\"\n";
// A set folder whose name would run a command through a shell.
inline constexpr const char *kOddSetFolder = "/var/services/NetBackup/a b;touch x";

// Writes the shares (music and photo ordinary, usbshare1 and satashare not),
// `maxshares` added to /etc.defaults/korainfo.conf (no key when NULL), /etc/crontab with
// the old job, /etc/koranetbkp.conf and two set folders with a configuration
// backup each (one of them kOddSetFolder). `settings` is appended to
// /etc/korainfo.conf, which also holds other keys.
void WriteBackupFixture(const std::string &settings, const char *maxshares = "64");

// The first local set's key `key` as read back; "(none)" without a set.
std::string LocalSetValue(const char *key);
// The bkp_shares of network set `index` (file order).
std::string NetSetShares(int index);

}  // namespace kora::test
