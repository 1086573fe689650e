// msys_restore.cpp - the second flash type put back whole from a proved saved copy
// by the run that finds its in-use mark (msys.h). It goes by the table in the mark:
// the kernel's table may be the new division, or all sizes 0 after a format cut off.
#include <cstdio>
#include <string>
#include <vector>

#include "flash/saved_copy.h"
#include "msys/msys.h"
#include "msys/msys_copy.h"
#include "platform/mtd_control.h"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "restore_saved_flash";

// The old division is gone, or a partition holds data where it held none: a write
// can set a data length from the start on, never back to 0.
bool needs_division(const std::vector<SavedPartition> &old, const uint32_t (&pairs)[2 * UPDT_MSYS_PARTITIONS]) {
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		const FISDIRENTRY &entry = old[static_cast<size_t>(i)].entry;
		if (pairs[2 * i] != entry.size || (entry.data_length == 0 && pairs[2 * i + 1] != 0))
			return true;
	}
	return false;
}

bool divide_as(const std::vector<SavedPartition> &old) {
	int32_t units[UPDT_MSYS_PARTITIONS];
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		units[i] = static_cast<int32_t>(old[static_cast<size_t>(i)].entry.size / KORA_MTD_UNIT_SIZE);
	if (UPDTMSysFormat(units, UPDT_MSYS_PARTITIONS) == 0)
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to divide the flash as before");
	return false;
}

std::string device_of(int i) {
	char device[16];
	snprintf(device, sizeof(device), "/dev/mtd%d", i);
	return device;
}

// Partition `i` holds its old data with its old data length already.
bool holds_old_data(const SavedCopy &copy, int i, uint32_t data_length) {
	const FISDIRENTRY &entry = copy.partitions()[static_cast<size_t>(i)].entry;
	return data_length == entry.data_length && copy.held_by(i, device_of(i).c_str(), entry.data_length);
}

// The kernel's table is the old one, sizes and data lengths.
bool table_is(const std::vector<SavedPartition> &old) {
	uint32_t pairs[2 * UPDT_MSYS_PARTITIONS] = {};
	if (!read_msys_table(kFunction, pairs))
		return false;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		const FISDIRENTRY &entry = old[static_cast<size_t>(i)].entry;
		if (pairs[2 * i] != entry.size || pairs[2 * i + 1] != entry.data_length) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
			              "partition %d reads size 0x%08X data length 0x%08X, not 0x%08X 0x%08X", i,
			              pairs[2 * i], pairs[2 * i + 1], entry.size, entry.data_length);
			return false;
		}
	}
	return true;
}

}  // namespace

bool restore_saved_msys_flash(const SavedCopy &copy) {
	const std::vector<SavedPartition> &old = copy.partitions();
	if (old.size() != UPDT_MSYS_PARTITIONS) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "the saved table holds %zu partitions, not %d", old.size(),
		              UPDT_MSYS_PARTITIONS);
		return false;
	}
	uint32_t pairs[2 * UPDT_MSYS_PARTITIONS] = {};
	if (!read_msys_table(kFunction, pairs))
		return false;
	bool divided = needs_division(old, pairs);
	if (divided && !divide_as(old))
		return false;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		if (!divided && holds_old_data(copy, i, pairs[2 * i + 1])) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
			              "[/dev/mtd%d] holds its old data already", i);
			continue;
		}
		if (!write_partition_from_copy(kFunction, i, copy, i))
			return false;
	}
	return table_is(old);
}

}  // namespace kora::updater
