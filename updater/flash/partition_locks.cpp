// partition_locks.cpp - locking or unlocking every partition of the layout that
// the boot loader does not rewrite itself.
#include "flash/partition_locks.h"

#include <strings.h>
#include <syslog.h>

#include "context/flash_layout.h"
#include "report/log.h"

namespace {

// The boot loader's own settings and directory keep the protection it gives them.
bool left_alone(const char *name) {
	return strcasecmp(name, "RedBoot Config") == 0 || strcasecmp(name, "FIS Directory") == 0;
}

}  // namespace

int UPDTLockAll(int fLock) {
	for (const UPDTDEVMAP *pair = gDevTable; pair->pszDevice != nullptr; ++pair) {
		if (pair->pszPart == nullptr || left_alone(pair->pszPart))
			continue;
		if (fLock == 1 && KORAMTDLockPartition(pair->pszDevice) < 0) {
			UPDT_LOG_TEXT("%s: KORAMTDLockPartition(%s) fail", __func__, pair->pszDevice);
			return -1;
		}
		if (fLock != 1 && KORAMTDUnlockPartition(pair->pszDevice) < 0) {
			UPDT_LOG_TEXT("%s: KORAMTDUnlockPartition(%s) fail", __func__, pair->pszDevice);
			return -1;
		}
	}
	return 0;
}

int UPDTUnlockAllPartitions(void) { return UPDTLockAll(0); }

int UPDTLockAllPartitions(void) { return UPDTLockAll(1); }
