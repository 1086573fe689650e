// bond_check.cpp - what decides the bond0 MTU step's flag (with the installed
// build): does the installed system run one bonded interface, bond0, without an
// MTU of its own yet?
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "kora/error.h"
#include "kora/file.h"
#include "kora/net.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr int kInterfaceRoom = 8;
constexpr const char *kBond = "bond0";
constexpr const char *kBondMtuKey = "bond0_mtu";

// 1 when the settings file has no bond0_mtu (a missing file has none), 0 when it
// has one, -1 when the file cannot be read (the reader never takes a failed read
// for an absent key).
int bond_mtu_absent() {
	char szMtu[16];
	int r = KLIBFileGetKeyValue(SZF_KORA_INFO, kBondMtuKey, szMtu, sizeof(szMtu), 0);
	if (r >= 0)
		return r == 0 ? 1 : 0;
	if (KLIBErrorGet() == KLIB_ERR_BUFFER_TOO_SMALL)
		return 0;  // present, with a value longer than any MTU
	struct stat st;
	if (stat(SZF_KORA_INFO, &st) != 0 && errno == ENOENT)
		return 1;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTSetMigrationFlags"),
	              "fail to read %s in %s, koraerr=0x%04X", kBondMtuKey, SZF_KORA_INFO,
	              static_cast<unsigned>(KLIBErrorGet()));
	return -1;
}

// The bonding test: 1 when the only interface up (bond slaves left out) is bond0 and
// /etc/korainfo.conf has no bond0_mtu; 0 when not; -1 when the interface list or
// the settings file cannot be read.
int bond0_needs_its_own_mtu() {
	KORANETIFINFO rgInfo[kInterfaceRoom];
	int n = KORANetGetInterfaceInfo(rgInfo, kInterfaceRoom, KORA_NET_KIND_NO_SLAVE);
	if (n < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTSetMigrationFlags"),
		              "fail to list the network interfaces, koraerr=0x%04X",
		              static_cast<unsigned>(KLIBErrorGet()));
		return -1;
	}
	// The name is compared within its 16 bytes, terminated or not.
	if (n != 1 || strncmp(rgInfo[0].szName, kBond, sizeof(rgInfo[0].szName)) != 0)
		return 0;
	return bond_mtu_absent();
}

}  // namespace

int bond0_mtu_step_needed() {
	int bond = bond0_needs_its_own_mtu();
	if (bond < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTSetMigrationFlags"),
		              "the network interfaces or bond0_mtu cannot be read: the bond0 "
		              "MTU step cannot be decided");
	return bond;
}

}  // namespace kora::updater
