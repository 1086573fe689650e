// msys_copy.cpp - writing a partition of the second flash type and reading it back:
// an image with dd, the old data of a saved copy from its proved descriptor.
#include "msys/msys_copy.h"

#include <cstdio>

#include "flash/image_io.h"
#include "flash/saved_copy.h"
#include "platform/mtd_control.h"
#include "report/log.h"
#include "shell/execute.h"

namespace kora::updater {

namespace {

constexpr int kAttempts = 3;
constexpr int kCompareBlock = 8192;

// The dd command line of the whole image.
bool format_dd(char (&szCmd)[256], int index, const PartitionSource &source) {
	return format_command(szCmd, sizeof(szCmd), "/bin/dd if=%s of=\"/dev/mtd%d\" bs=%d",
	                      quoted_path(source.path).c_str(), index, KORA_MTD_UNIT_SIZE)
	    .ok();
}

bool run_logged(const char *szCmd) {
	KORA_LOG_TEXT(LOG_ERR, "szCmd=[%s]", szCmd);
	return UPDTExecute(szCmd) == 0;
}

}  // namespace

bool write_partition_from(const char *func, int index, const PartitionSource &source) {
	if (source.bytes == 0)
		return true;  // no data: the partition as divided holds nothing
	char szCmd[256];
	if (!format_dd(szCmd, index, source))
		return false;
	char device[16];
	snprintf(device, sizeof(device), "/dev/mtd%d", index);
	for (int attempt = 0; attempt < kAttempts; ++attempt) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "write [%s] from [%s], [%d/%d]", device,
		              source.path.c_str(), attempt, kAttempts);
		if (run_logged(szCmd) &&
		    verify_device_prefix(source.path.c_str(), device, source.bytes, kCompareBlock) == 0)
			return true;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "Try to Update [%s] %d counts failed ...",
	              device, kAttempts);
	return false;
}

bool write_partition_from_copy(const char *func, int index, const SavedCopy &copy, int part) {
	uint64_t bytes = copy.partitions()[static_cast<size_t>(part)].entry.data_length;
	if (bytes == 0)
		return true;  // no data: the partition as divided holds nothing
	char device[16];
	snprintf(device, sizeof(device), "/dev/mtd%d", index);
	for (int attempt = 0; attempt < kAttempts; ++attempt) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "write [%s] from its saved copy, [%d/%d]", device, attempt, kAttempts);
		if (copy.write_to(part, device, bytes, func))
			return true;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "Try to Update [%s] %d counts failed ...",
	              device, kAttempts);
	return false;
}

}  // namespace kora::updater
