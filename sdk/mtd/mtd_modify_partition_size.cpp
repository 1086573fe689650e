// mtd_modify_partition_size.cpp - moves a flash partition with the kernel's
// set-geometry control on the partition's own device.
#include <syslog.h>

#include "core/export.hpp"
#include "kora/mtd.h"
#include "mtd/mtd_device.hpp"
#include "platform/mtd_control.h"

extern "C" {

KORA_EXPORT int KORAMTDModifyPartitionSize(const char *szDevice, uint32_t ulStart, uint32_t ulSize) {
	if (szDevice == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	kora::UniqueFd fd;
	if (!kora::mtd::open_for_control(szDevice, &fd, KORA_MTD_CALLER))
		return -1;
	MTDPARTSIZE geometry = {ulStart, ulSize};
	if (kora::Status st = kora::mtd::control(fd.get(), KORA_MTD_SET_GEOMETRY, &geometry); !st.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice,
		       st.sys_errno());
		return -1;
	}
	return 0;
}

}  // extern "C"
