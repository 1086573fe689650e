// partition_locks.cpp - locking or unlocking every partition of the layout that
// the boot loader does not rewrite itself.
#include "flash/partition_locks.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "context/flash_layout.h"
#include "core/fd.hpp"
#include "report/log.h"

int kora::updater::partition_lock_state(const char *device) noexcept {
	kora::UniqueFd fd(kora::robust_open(device, O_RDONLY));
	mtd_info_user info{};
	if (!fd || ioctl(fd.get(), MEMGETINFO, &info) != 0)
		return -1;
	erase_info_user whole{0, info.size};
	int locked = ioctl(fd.get(), MEMISLOCKED, &whole);
	return locked < 0 ? -1 : (locked > 0 ? 1 : 0);
}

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
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "KORAMTDLockPartition(%s) fail",
			              pair->pszDevice);
			return -1;
		}
		if (fLock != 1 && KORAMTDUnlockPartition(pair->pszDevice) < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "KORAMTDUnlockPartition(%s) fail",
			              pair->pszDevice);
			return -1;
		}
	}
	return 0;
}

int UPDTUnlockAllPartitions(void) { return UPDTLockAll(0); }

int UPDTLockAllPartitions(void) { return UPDTLockAll(1); }
