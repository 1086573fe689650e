// msys_restore.cpp - the second flash type put back whole from b@ckup by the run
// that finds its in-use mark (msys.h). It goes by the table in the mark: the
// kernel's table may be the new division, or all sizes 0 after a format cut off.
#include <cstdio>
#include <string>
#include <vector>

#include "flash/image_io.h"
#include "flash/saved_copy.h"
#include "msys/msys.h"
#include "msys/msys_copy.h"
#include "platform/mtd_control.h"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "restore_saved_flash";
constexpr int kCompareBlock = 8192;

// The old division is gone, or a partition holds data where it held none: a write
// can set a data length from the start on, never back to 0.
bool needs_division(const std::vector<FISDIRENTRY> &old, const uint32_t (&pairs)[2 * UPDT_MSYS_PARTITIONS]) {
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		const FISDIRENTRY &entry = old[static_cast<size_t>(i)];
		if (pairs[2 * i] != entry.size || (entry.data_length == 0 && pairs[2 * i + 1] != 0))
			return true;
	}
	return false;
}

bool divide_as(const std::vector<FISDIRENTRY> &old) {
	int32_t units[UPDT_MSYS_PARTITIONS];
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		units[i] = static_cast<int32_t>(old[static_cast<size_t>(i)].size / KORA_MTD_UNIT_SIZE);
	if (UPDTMSysFormat(units, UPDT_MSYS_PARTITIONS) == 0)
		return true;
	UPDT_LOG(kFunction, "fail to divide the flash as before");
	return false;
}

// Partition `i` holds its old data with its old data length already.
bool holds_old_data(int i, const FISDIRENTRY &entry, uint32_t data_length) {
	char device[16];
	snprintf(device, sizeof(device), "/dev/mtd%d", i);
	return data_length == entry.data_length &&
	       verify_device_prefix(saved_copy_path(entry).c_str(), device, entry.data_length, kCompareBlock) == 0;
}

// The kernel's table is the old one, sizes and data lengths.
bool table_is(const std::vector<FISDIRENTRY> &old) {
	uint32_t pairs[2 * UPDT_MSYS_PARTITIONS] = {};
	if (!read_msys_table(kFunction, pairs))
		return false;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		const FISDIRENTRY &entry = old[static_cast<size_t>(i)];
		if (pairs[2 * i] != entry.size || pairs[2 * i + 1] != entry.data_length) {
			UPDT_LOG(kFunction, "partition %d reads size 0x%08X data length 0x%08X, not 0x%08X 0x%08X", i,
			         pairs[2 * i], pairs[2 * i + 1], entry.size, entry.data_length);
			return false;
		}
	}
	return true;
}

}  // namespace

bool restore_saved_msys_flash(const std::vector<FISDIRENTRY> &old) {
	if (old.size() != UPDT_MSYS_PARTITIONS) {
		UPDT_LOG(kFunction, "the saved table holds %zu partitions, not %d", old.size(), UPDT_MSYS_PARTITIONS);
		return false;
	}
	uint32_t pairs[2 * UPDT_MSYS_PARTITIONS] = {};
	if (!read_msys_table(kFunction, pairs))
		return false;
	bool divided = needs_division(old, pairs);
	if (divided && !divide_as(old))
		return false;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		const FISDIRENTRY &entry = old[static_cast<size_t>(i)];
		if (!divided && holds_old_data(i, entry, pairs[2 * i + 1])) {
			UPDT_LOG(kFunction, "[/dev/mtd%d] holds its old data already", i);
			continue;
		}
		if (!write_partition_from(kFunction, i, {saved_copy_path(entry), entry.data_length, false},
		                          DdLog::kCommand))
			return false;
	}
	return table_is(old);
}

}  // namespace kora::updater
