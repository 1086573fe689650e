// ftp_deny_autoblock.cpp - configuration step 18 (fAutoBlock): the addresses the FTP
// service denied through /etc/hosts.deny move into the auto-block list, and the old
// automatic-deny switch ftpipautodeny becomes the auto-block settings (5 attempts
// in 10 minutes, no expiry, no mail).
//
// Only the FTP daemon's own entries move: a line whose daemon field names ftpd and
// nothing else. Every other line (another service's, "ALL", ftpd together with
// other daemons, comments) stays as it was, and its address is not added: the
// auto-block list refuses FTP alone, so moving such a line would stop denying the
// address to the other services.
//
// The deny list loses its entries only when every address was added, and the old
// switch goes only once the settings that replace it are stored. Failures are
// logged; the migration logs the step's own message and goes on.
#include "autoblock/deny_list.hpp"
#include "core/boundary.hpp"
#include "kora/autoblock.h"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/list.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kOldSwitch = "ftpipautodeny";
// The FTP daemon's name in the deny list's daemon field.
constexpr const char *kFtpDaemon = "ftpd";

// The settings that stand for the old switch; ftpipautodeny goes only when they are
// stored (or were not asked for).
void convert_switch() {
	bool stored = true;
	if (KLIBFileCheckKeyValue(SZF_KORA_INFO, kOldSwitch, "yes", 0) == 1) {
		const KORAAUTOBLOCKCONF conf{5, 10, 0, 0};
		if (KORAAutoBlockConfSet(&conf) != 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "Failed to set autoblock config.");
			stored = false;
		}
	}
	if (stored)
		static_cast<void>(KLIBFileRemoveKey(SZF_KORA_INFO, kOldSwitch));
}

// Adds every address; true when each one was added.
bool add_addresses(const KLIBSZLIST *list) {
	bool all = true;
	for (int i = 0; i < list->nItem; ++i) {
		const char *address = SzKLIBSzListGet(list, i);
		if (KORAAutoBlockIPAdd(address) == 0)
			continue;
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "KORAAutoBlockIPAdd() failed!! szIP=[%s], koraerr=[0x%04X]", address,
		              KLIBErrorGet());
		all = false;
	}
	return all;
}

int move_deny_list(PKLIBSZLIST *list) {
	KLIBSzListSort(*list, KLIB_SZLIST_SORT_BYTE);
	if (!kora::guarded([&] { return kora::autoblock::list_denied_addresses(kFtpDaemon, list); }).ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "Failed to get FTP blocked ip list.");
		return -1;
	}
	if ((*list)->nItem == 0)
		return 0;  // nothing denied: the old switch stays too
	convert_switch();
	if (!add_addresses(*list))
		return 0;  // /etc/hosts.deny keeps every entry
	int dropped = 0;
	const kora::Status st = kora::guarded(
	    [&] { return kora::autoblock::delete_denied_addresses(kFtpDaemon, *list, &dropped); });
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "Failed to delete FTP blocked hosts. koraerr=[0x%04X]",
		              static_cast<unsigned>(st.code()));
		return -1;
	}
	return 0;
}

}  // namespace

int AutoBlockConvertFTPBlockIP(void) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(1024);
	if (list == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource), "Out of memory!!");
		return -1;
	}
	const int result = move_deny_list(&list);
	KLIBSzListFree(list);
	return result;
}
