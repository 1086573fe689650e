// msys_table.cpp - the second flash type's division as the kernel keeps it: read into
// entries of the FIS entry layout, and set anew (format, then partition) through
// the controls on /dev/mtd0.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/fd.hpp"
#include "context/flash_layout.h"
#include "msys/msys.h"
#include "platform/mtd_control.h"
#include "report/log.h"
#include "context/update_state.h"

namespace {

constexpr const char *kTableDevice = "/dev/mtd0";

// The kernel's table describes whole units, 967 at most in all, and no partition
// of size 0 (what a format cut off before its division leaves).
bool table_fits(const uint32_t (&pairs)[2 * UPDT_MSYS_PARTITIONS]) {
	// The 64-bit sum holds eight 32-bit unit counts without overflow.
	uint64_t units = 0;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		// A size that is not whole units, such as 0x6000 (24576 bytes, 1.5 units), fails, and so
		// does 0.
		if (pairs[2 * i] == 0 || pairs[2 * i] % KORA_MTD_UNIT_SIZE != 0)
			return false;
		units += pairs[2 * i] / KORA_MTD_UNIT_SIZE;
	}
	// Exactly 967 units in all still fits.
	return units <= KORA_MTD_UNIT_COUNT;
}

}  // namespace

namespace kora::updater {

bool read_msys_table(const char *func, uint32_t (&pairs)[2 * UPDT_MSYS_PARTITIONS]) {
	kora::UniqueFd fd(kora::robust_open(kTableDevice, O_RDWR));
	if (!fd) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "fail to open /dev/mtd0, errno = %d",
		              errno);
		return false;
	}
	// Fills all 8 {size, data length} pairs in place; nothing here checks their values, which
	// callers do.
	if (KORAPlatformMtdControl(fd.get(), KORA_MTD_READ_TABLE, pairs) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "fail to get partition information, errno = %d", errno);
		return false;
	}
	return true;
}

}  // namespace kora::updater

int UPDTMSysGetPartitionInfo(FISDIRENTRY *pEntries) {
	// Anything but the 8-partition standard layout is refused before the device is opened.
	if (pEntries == nullptr || gUpdateState.nPartitions != UPDT_MSYS_PARTITIONS) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error ");
		return -1;
	}
	uint32_t pairs[2 * UPDT_MSYS_PARTITIONS] = {};
	if (!kora::updater::read_msys_table(__func__, pairs))
		return -1;
	// Checked before any entry is touched, so on -1 pEntries keeps its old contents.
	if (!table_fits(pairs)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "the partition table is not whole units within %d units, or a partition has none",
		              KORA_MTD_UNIT_COUNT);
		return -1;
	}
	uint32_t base = 0;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		FISDIRENTRY &entry = pEntries[i];
		memset(&entry, 0, sizeof(entry));
		// The entry is zeroed and at most sizeof(name) - 1 bytes are copied, so the name always
		// ends in a NUL.
		memcpy(entry.name, gPatchInfo[i].pszPart, strnlen(gPatchInfo[i].pszPart, sizeof(entry.name) - 1));
		entry.size = pairs[2 * i];
		entry.data_length = pairs[2 * i + 1];
		// Bases accumulate the sizes before: sizes 0x40000 and 0x80000 give bases 0, 0x40000 and
		// 0xC0000; table_fits keeps the sum within 967 units, so the 32-bit base cannot wrap.
		entry.flash_base = base;
		base += entry.size;
	}
	return UPDT_MSYS_PARTITIONS;
}

int UPDTMSysFormat(const int32_t *prgUnits, int cUnits) {
	if (prgUnits == nullptr || cUnits != UPDT_MSYS_PARTITIONS) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	kora::UniqueFd fd(kora::robust_open(kTableDevice, O_RDWR));
	if (!fd) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "failed to open /dev/mtd0, errno = %d", errno);
		return -1;
	}
	// The whole 967-unit flash is formatted first; if the partition step below then fails, the
	// flash stays formatted with no division, which table_fits rejects on the next read.
	if (KORAPlatformMtdControl(fd.get(), KORA_MTD_FORMAT, KORA_MTD_FORMAT_ARG(KORA_MTD_UNIT_COUNT)) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "failed to format, errno = %d",
		              errno);
		return -1;
	}
	int32_t units[UPDT_MSYS_PARTITIONS];
	memcpy(units, prgUnits, sizeof(units));
	// prgUnits is passed on as given, with no check here that its units fit within the 967.
	if (KORAPlatformMtdControl(fd.get(), KORA_MTD_PARTITION, units) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "failed to partition, errno = %d",
		              errno);
		return -1;
	}
	return 0;
}
