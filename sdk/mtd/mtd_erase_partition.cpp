// mtd_erase_partition.cpp - erases a whole flash device.
#include <syslog.h>

#include "core/export.hpp"
#include "kora/mtd.h"
#include "mtd/mtd_device.hpp"

extern "C" {

KORA_EXPORT int KORAMTDErasePartition(const char *szDevice) {
	if (szDevice == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	return kora::mtd::control_whole_device(szDevice, MEMERASE, "erase", KORA_MTD_CALLER) ? 0 : -1;
}

}  // extern "C"
