// msys_copy.cpp - dd onto a partition of the second flash type and the read-back.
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

// The dd command line: the whole image, or the first `bytes` bytes of a saved copy.
bool format_dd(char (&szCmd)[256], int index, const PartitionSource &source) {
	if (source.whole_file)
		return format_command(szCmd, sizeof(szCmd), "/bin/dd if=%s of=\"/dev/mtd%d\" bs=%d",
		                      quoted_path(source.path).c_str(), index, KORA_MTD_UNIT_SIZE)
		    .ok();
	return format_command(szCmd, sizeof(szCmd), "/bin/dd if=%s of=\"/dev/mtd%d\" bs=%d count=%llu iflag=count_bytes",
	                      quoted_path(source.path).c_str(), index, KORA_MTD_UNIT_SIZE,
	                      static_cast<unsigned long long>(source.bytes))
	    .ok();
}

bool run_logged(const char *func, int line, const char *szCmd, DdLog log) {
	if (log == DdLog::kSzCmd)
		UPDT_LOG_TEXT("szCmd=[%s]", szCmd);
	else
		UPDT_LOG_TEXT("%s(%d): command=[%s]", func, line, szCmd);
	return UPDTExecute(szCmd) == 0;
}

}  // namespace

bool write_partition_from(const char *func, int index, const PartitionSource &source, DdLog log) {
	if (source.bytes == 0)
		return true;  // no data: the partition as divided holds nothing
	char szCmd[256];
	if (!format_dd(szCmd, index, source))
		return false;
	char device[16];
	snprintf(device, sizeof(device), "/dev/mtd%d", index);
	for (int attempt = 0; attempt < kAttempts; ++attempt) {
		UPDT_LOG(func, "write [%s] from [%s], [%d/%d]", device, source.path.c_str(), attempt, kAttempts);
		if (run_logged(func, __LINE__, szCmd, log) &&
		    verify_device_prefix(source.path.c_str(), device, source.bytes, kCompareBlock) == 0)
			return true;
	}
	UPDT_LOG(func, "Try to Update [%s] %d counts failed ...", device, kAttempts);
	return false;
}

}  // namespace kora::updater
