// repartition.cpp - erase blocks moved from the partitions with the most room to
// those whose image no longer fits, and the partitions behind them moved along.
#include "flash/repartition.h"

#include <strings.h>

#include <cstdint>

#include "report/log.h"

namespace {

// The boot loader's partition. It may receive blocks, but never gives any: the
// blocks it would give are the ones the machine starts from.
constexpr const char *kBootLoader = "RedBoot";

bool may_give_blocks(const PATCHINFO &record) {
	return !UPDTIsFixedPartition(record.pszPart) && strcasecmp(record.pszPart, kBootLoader) != 0;
}

// The record that gives the next block to record `short_index`: the largest
// balance, the lowest index among equal ones. -1 when no record may give.
int choose_donor(const PATCHINFO *records, int count, int short_index) {
	int donor = -1;
	for (int j = 0; j < count; ++j) {
		if (j == short_index || !may_give_blocks(records[j]))
			continue;
		if (donor < 0 || records[j].iBalance > records[donor].iBalance)
			donor = j;
	}
	return donor;
}

// Moves blocks to record `i` until its balance is 0, one at a time, choosing the
// donor afresh for each. False (logged) when no donor has a block to spare.
bool fill_short_record(PATCHINFO *records, int count, int i) {
	while (records[i].iBalance < 0) {
		int donor = choose_donor(records, count, i);
		if (donor < 0 || records[donor].iBalance <= 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("ErrUPDTAdjustPartitionSize"),
			              "negative balance");
			return false;
		}
		--records[donor].iBalance;
		--records[donor].iDelta;
		++records[i].iBalance;
		++records[i].iDelta;
	}
	return true;
}

// Each movable partition starts where the ones before it now end and changes size
// by its own gain or loss; every one from the first change up to where the shifts
// cancel out is marked for rewriting. Fixed partitions keep their place. Addresses
// and sizes wrap as 32-bit numbers, as the records hold them.
void move_and_resize(PATCHINFO *records, int count) {
	int64_t shift = 0;  // erase blocks gained by the partitions before this one
	for (int i = 0; i < count && records[i].pszPart != nullptr; ++i) {
		PATCHINFO &record = records[i];
		if (UPDTIsFixedPartition(record.pszPart) || (shift == 0 && record.iDelta == 0))
			continue;
		record.fNeedUpdate = 1;
		record.ulStart += static_cast<uint32_t>(shift * gEraseBlockSize);
		shift += record.iDelta;
		record.ulSize += static_cast<uint32_t>(int64_t{record.iDelta} * gEraseBlockSize);
	}
}

}  // namespace

int UPDTNeedResize(const PATCHINFO *pRecords, int cRecords) {
	if (pRecords == nullptr)
		return 0;
	for (int i = 0; i < cRecords; ++i)
		if (pRecords[i].iBalance < 0)
			return 1;
	return 0;
}

int ErrUPDTAdjustPartitionSize(PATCHINFO *pRecords, int cRecords) {
	if (pRecords == nullptr || cRecords <= 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	for (int i = 0; i < cRecords; ++i)
		if (!fill_short_record(pRecords, cRecords, i))
			return -1;
	move_and_resize(pRecords, cRecords);
	return 0;
}
