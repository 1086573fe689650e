// mtd_get_device_info.cpp - a flash device's MEMGETINFO record.
#include <fcntl.h>
#include <syslog.h>

#include <cstring>

#include "core/export.hpp"
#include "kora/mtd.h"
#include "mtd/mtd_device.hpp"

namespace {

constexpr int kInfoSize = 32;  // struct mtd_info_user in this kernel generation
static_assert(sizeof(mtd_info_user) == kInfoSize);

}  // namespace

extern "C" {

KORA_EXPORT int KORAMTDGetDeviceInfo(const char *szDevice, void *pBuffer, int cbBuffer) {
	if (szDevice == nullptr || pBuffer == nullptr || cbBuffer < kInfoSize) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	memset(pBuffer, 0, static_cast<size_t>(cbBuffer));
	kora::UniqueFd fd;
	if (kora::Status st = kora::mtd::open_device(szDevice, O_RDONLY, &fd); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "fail to open mtd device, errno = %d", st.sys_errno());
		return -1;
	}
	if (kora::Status st = kora::mtd::control(fd.get(), MEMGETINFO, pBuffer); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "fail to get mtd size, errno = %d",
		              st.sys_errno());
		return -1;
	}
	return 0;
}

}  // extern "C"
