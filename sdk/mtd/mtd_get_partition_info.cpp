// mtd_get_partition_info.cpp - reads a FIS directory from its flash device.
#include <fcntl.h>
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/export.hpp"
#include "kora/mtd.h"
#include "mtd/mtd_device.hpp"

namespace {

constexpr int kEntrySize = sizeof(FISDIRENTRY);
static_assert(kEntrySize == 256, "a FIS directory entry is 256 bytes");
static_assert(sizeof(FISUPDATEENTRY) == 28 && sizeof(MTDPARTSIZE) == 8);

bool bad_parameters(const char *szDevice, const char *pBuffer, int cbBuffer, const int *pcbRead) {
	return szDevice == nullptr || pcbRead == nullptr || (pBuffer != nullptr && cbBuffer <= 0);
}

// Reads the next entry into `entry` (zero-filled first). KLIB_ERR_READ, with the
// read's errno or 0 at the end of the device, unless exactly one entry came.
kora::Status read_entry(int fd, int count, unsigned char (&entry)[kEntrySize]) {
	if (count >= INT_MAX / kEntrySize)  // the byte count would not fit its int
		return kora::Status::Fail(KLIB_ERR_READ, EOVERFLOW);
	memset(entry, 0, sizeof(entry));
	errno = 0;
	ssize_t n = kora::read_full(fd, entry, sizeof(entry));
	if (n != kEntrySize)
		return kora::Status::Fail(KLIB_ERR_READ, n < 0 ? errno : 0);
	return kora::Status::Ok();
}

}  // namespace

extern "C" {

KORA_EXPORT int KORAMTDGetPartitionInfo(const char *szDevice, char *pBuffer, int cbBuffer,
                                        int *pcbRead) {
	if (bad_parameters(szDevice, pBuffer, cbBuffer, pcbRead)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	kora::UniqueFd fd;
	if (kora::Status st = kora::mtd::open_device(szDevice, O_RDONLY, &fd); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "fail to open mtd device, errno = %d", st.sys_errno());
		return -1;
	}
	unsigned char entry[kEntrySize];
	for (int count = 0;; ++count) {
		if (kora::Status st = read_entry(fd.get(), count, entry); !st.ok()) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
			              "failed to read from %s(errno = %d)", szDevice, st.sys_errno());
			return -1;
		}
		if (entry[0] == 0xFF) {
			*pcbRead = count * kEntrySize;
			return count;
		}
		if (pBuffer == nullptr)
			continue;
		if (static_cast<long long>(count + 1) * kEntrySize > cbBuffer) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "not enough memory");
			return -1;
		}
		memcpy(pBuffer + static_cast<size_t>(count) * kEntrySize, entry, sizeof(entry));
	}
}

}  // extern "C"
