// backup_fixture.cpp - the old backup settings of an installed system.
#include "updater/backup_fixture.hpp"

#include <filesystem>

#include "account/account_fixture.hpp"
#include "kora/backup.h"
#include "support/appliance.hpp"

namespace kora::test {

// Writes the fixture in a fixed order: /etc/korainfo.conf always begins with runsamba="yes", then
// `settings`, which is what the migration tests compare against.
void WriteBackupFixture(const std::string &settings, const char *maxshares) {
	WriteSmallFixture();  // the accounts the share cache is built with
	WriteFile("/usr/kora/etc/smb.conf",
	          "[global]\n\tworkgroup=HOME\n\tsecurity=user\n[music]\n\tpath=/volume1/music\n[photo]\n\tpath=/volume1/photo\n"
	          "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n[satashare]\n\tpath=/volumeSATA/satashare\n");
	const std::string defaults = ReadFile("/etc.defaults/korainfo.conf");  // the model's keys stay
	WriteFile("/etc.defaults/korainfo.conf",
	          defaults + (maxshares != nullptr ? std::string("maxshares=\"") + maxshares + "\"\n" : ""));
	WriteFile("/etc/korainfo.conf", "runsamba=\"yes\"\n" + settings);
	WriteFile("/etc/crontab", std::string(kCrontabHead) + kOldJobLine);
	WriteFile(SZF_NETBKP_CONF, kNetSets);
	// Clears set folders from an earlier run, so only Daily and kOddSetFolder exist, each with one
	// configbackup.dss.
	std::filesystem::remove_all("/var/services/NetBackup");
	WriteFile("/var/services/NetBackup/Daily/configbackup.dss", "daily");
	WriteFile(std::string(kOddSetFolder) + "/configbackup.dss", "odd");
}

// Reads every local set but looks only at the first; without one it returns "(none)" and frees
// nothing.
std::string LocalSetValue(const char *key) {
	void **sets = nullptr;
	const int count = KORABackupConfGetAll(&sets, BACKUP_TYPE_LOCALBKP);
	if (count <= 0)
		return "(none)";
	const auto *set = static_cast<const KORALOCALBKPCONF *>(sets[0]);
	const std::string k = key;
	std::string value = k == "name"            ? set->szName
	                    : k == "dest_id"       ? set->szDestId
	                    : k == "dest_share"    ? set->szDestShare
	                    : k == "bkp_shares"    ? set->szBkpShares
	                    : k == "bkp_apps"      ? set->szBkpApps
	                    : k == "last_bkp_time" ? set->szLastBkpTime
	                    : k == "last_bkp_result" ? set->szLastBkpResult
	                    : k == "dest_type"     ? std::to_string(set->iDestType)
	                                           : "(unknown key)";
	KORABackupConfFreeAll(sets, count, BACKUP_TYPE_LOCALBKP);
	return value;
}

std::string NetSetShares(int index) {
	void **sets = nullptr;
	const int count = KORABackupConfGetAll(&sets, BACKUP_TYPE_NETBKP);
	// An index at or beyond the count gives "(none)"; the sets are freed in both cases.
	std::string shares = index < count ? static_cast<const KORANETBKPCONF *>(sets[index])->szBkpShares : "(none)";
	KORABackupConfFreeAll(sets, count, BACKUP_TYPE_NETBKP);
	return shares;
}

}  // namespace kora::test
