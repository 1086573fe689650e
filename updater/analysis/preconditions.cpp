// preconditions.cpp - what must hold on the running machine before the flash is
// touched: the flash driver buffer (with the MTU lowered while it is held) and,
// without the buffer, a freshly booted system.
#include <sys/sysinfo.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "kora/file.h"
#include "kora/net.h"
#include "platform/kernel.h"
#include "report/log.h"
#include "stages.h"
#include "context/update_codes.h"
#include "report/report.h"

namespace {

constexpr const char *kDefaultsConf = "/etc.defaults/korainfo.conf";
constexpr const char *kConf = "/etc/korainfo.conf";
constexpr long kUptimeLimit = 300;  // seconds

// Lowers eth0 to 1500 when the model supports MTU changes and eth0 runs another
// MTU; the earlier value is kept in szSavedMtu for the end of the run. It is kept
// whenever the setter was called: a setter that failed part way may still have
// changed the live MTU or stored 1500, and the user's value must come back.
void lower_mtu(char *szSavedMtu, int cbSavedMtu) {
	szSavedMtu[0] = '\0';
	char szSupport[8];
	if (KLIBFileGetKeyValue(kDefaultsConf, "supportMTU", szSupport, sizeof(szSupport), 0) <= 0 ||
	    strcasecmp(szSupport, "yes") != 0)
		return;
	char szMtu[16];
	if (KLIBFileGetKeyValue(kConf, "eth0_mtu", szMtu, sizeof(szMtu), 0) <= 0 ||
	    strcmp(szMtu, "1500") == 0)
		return;
	if (KORANetSetMTUValue("1500", "eth0") < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "fail to lower the MTU of eth0 to 1500, %s is put back at the end", szMtu);
	snprintf(szSavedMtu, static_cast<size_t>(cbSavedMtu), "%s", szMtu);
}

}  // namespace

int UPDTPrepareDriverBuffer(char *szSavedMtu, int cbSavedMtu) {
	lower_mtu(szSavedMtu, cbSavedMtu);
	if (KORAPlatformSyscall(KORA_SYSCALL_DRIVER_BUFFER, 1) == 0)
		return 0;
	int err = errno;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
	              "fail to malloc mtd driver buffer, error = %d", err);
	if (err == ENOSYS)
		return 0;  // a kernel without the call updates without the buffer
	UPDTWriteMessage("Please reboot the system and upgrade immediately.");
	return UPDT_ERR_DRIVER_BUFFER;
}

void UPDTFreeDriverBuffer(void) {
	if (KORAPlatformSyscall(KORA_SYSCALL_DRIVER_BUFFER, 0) != 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kora::updater::kDriverFunction),
		              "fail to free mtd driver buffer, error = %d", errno);
}

int UPDTCheckUptime(void) {
	struct sysinfo info;
	if (sysinfo(&info) == 0 && info.uptime <= kUptimeLimit)
		return 0;
	UPDTWriteMessage("To perform upgrade task, you have to REBOOT your Kora Box first.");
	return UPDT_ERR_UPTIME;
}
