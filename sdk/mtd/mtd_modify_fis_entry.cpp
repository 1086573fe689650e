// mtd_modify_fis_entry.cpp - rewrites one FIS directory entry with the kernel's
// FIS-entry control on the directory's device.
#include <syslog.h>

#include "core/export.hpp"
#include "kora/mtd.h"
#include "mtd/mtd_device.hpp"
#include "platform/mtd_control.h"

extern "C" {

KORA_EXPORT int KORAMTDModifyFISEntry(const char *szDevice, const FISUPDATEENTRY *pEntry) {
	if (szDevice == nullptr || pEntry == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	kora::UniqueFd fd;
	if (!kora::mtd::open_for_control(szDevice, &fd, KORA_MTD_CALLER))
		return -1;
	// The record carries at most 15 characters and a NUL, whatever the caller left
	// in its last name byte: the kernel reads the name as a terminated string.
	FISUPDATEENTRY record = *pEntry;
	record.name[sizeof(record.name) - 1] = '\0';
	if (kora::Status st = kora::mtd::control(fd.get(), KORA_MTD_REWRITE_FIS, &record); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__),
		              "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice,
		              st.sys_errno());
		return -1;
	}
	return 0;
}

}  // extern "C"
