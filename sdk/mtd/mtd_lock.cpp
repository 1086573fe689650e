// mtd_lock.cpp - write-protects or unprotects a whole flash device.
#include <syslog.h>

#include "core/export.hpp"
#include "kora/mtd.h"
#include "mtd/mtd_device.hpp"

extern "C" {

KORA_EXPORT int KORAMTDILock(const char *szDevice, int fLock) {
	if (szDevice == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	unsigned long request = fLock == 1 ? MEMLOCK : MEMUNLOCK;
	return kora::mtd::control_whole_device(szDevice, request, "lock/unlock", KORA_MTD_CALLER) ? 0 : -1;
}

KORA_EXPORT int KORAMTDLockPartition(const char *szDevice) { return KORAMTDILock(szDevice, 1); }

KORA_EXPORT int KORAMTDUnlockPartition(const char *szDevice) { return KORAMTDILock(szDevice, 0); }

}  // extern "C"
