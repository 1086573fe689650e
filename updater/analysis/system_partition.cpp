// system_partition.cpp - whether the system partition has room for what the
// package unpacks: its capacity from the RAID array /dev/md0 on a RAID model, else
// from partition 1 of /dev/hda (with the legacy layout counted at its larger size).
#include <syslog.h>

#include <cinttypes>
#include <cstdint>

#include "analysis/analysis.h"
#include "kora/conf.h"
#include "kora/error.h"
#include "kora/raid.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kSystemArray = "/dev/md0";
constexpr const char *kSystemDisk = "/dev/hda";
constexpr int64_t kHeadRoomKb = 10240;
// The legacy layout: partition 3 starts beyond this sector ...
constexpr unsigned int kLegacyPartition3After = 1333331;
// ... partition 1 holds one of these sizes, and the system partition then counts as
constexpr int64_t kLegacyPartition1Sectors[] = {273042, 530082};
constexpr uint64_t kLegacyCapacityKb = 361431;

// The array's device size in KB; false when the array cannot be read or is not
// running (logged).
bool raid_capacity(uint64_t *capacity) {
	PKORARAIDINFO info = nullptr;
	int r = KORARaidInfoGet(kSystemArray, &info);
	if (r != 1) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "Failed to get RAID info, err=%d, errno=0x%X", r,
		              static_cast<unsigned>(KLIBErrorGet()));
		return false;
	}
	// Kept 64-bit: an array of 4 TiB or more is not cut to a small number.
	*capacity = info->cbDevSize >> 10;
	KORARaidInfoFree(info);
	return true;
}

// Partition 1's size in KB, or the legacy layout's; false when it cannot be read.
bool partition_capacity(uint64_t *capacity) {
	int64_t sectors = RCPartitionConfigs(1, kSystemDisk, nullptr, nullptr);
	if (sectors < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "RCPartitionConfigs(/dev/hda1) failed");
		return false;
	}
	*capacity = IsSysPartitionResizeable(sectors) ? kLegacyCapacityKb
	                                              : static_cast<uint64_t>(sectors / 2);
	return true;
}

}  // namespace

int IsSysPartitionSufficient(int64_t llExtractKb) {
	uint64_t capacity = 0;
	if (!(KORAConfSupportRaid() ? raid_capacity(&capacity) : partition_capacity(&capacity)))
		return 0;  // capacity unknown: never guessed
	if (llExtractKb > INT64_MAX - kHeadRoomKb)
		return 0;
	int64_t need = llExtractKb + kHeadRoomKb;
	if (static_cast<uint64_t>(need) > capacity) {  // a negative need counts as huge
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "System Partition is not sufficient. (%" PRIu64 " < %" PRId64 ")", capacity,
		              need);
		return 0;
	}
	return 1;
}

int IsSysPartitionResizeable(int64_t llSectors1) {
	unsigned int start3 = 0, type3 = 0;
	if (RCPartitionConfigs(3, kSystemDisk, &start3, &type3) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "RCPartitionConfigs(/dev/hda3) failed");
		return 0;
	}
	if (start3 <= kLegacyPartition3After) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "System Partition is not resizeable. (%u)", start3);
		return 0;
	}
	for (int64_t legacy : kLegacyPartition1Sectors)
		if (llSectors1 == legacy)
			return 1;
	return 0;
}
