// msys_patch_info.cpp - the patch records of the second flash type: one per partition,
// entry i belonging to record i, in units of 16384 bytes. Touches nothing.
#include <cstdint>

#include "context/flash_layout.h"
#include "flash/patch_records.h"
#include "msys/msys.h"
#include "platform/mtd_control.h"
#include "report/log.h"
#include "context/update_state.h"

int UPDTMSysInitPatchInfo(FISDIRENTRY *pEntries, int cEntries) {
	// Only the first nPartitions entries are read, so a larger cEntries is accepted and a smaller
	// one is rejected.
	if (pEntries == nullptr || cEntries <= 0 || cEntries < gUpdateState.nPartitions) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error ");
		return -1;
	}
	gEraseBlockSize = KORA_MTD_UNIT_SIZE;
	KORA_LOG_TEXT(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes",
	              KORA_MTD_UNIT_COUNT, KORA_MTD_UNIT_SIZE);
	int64_t total = 0;
	for (int i = 0; i < gUpdateState.nPartitions; ++i) {
		PATCHINFO &record = gPatchInfo[i];
		int64_t blocks = 0;
		// Record i is filled from entry i, and blocks receives its unit count; a failure returns
		// -1 with the earlier records already filled.
		if (!kora::updater::fill_patch_record(record, pEntries[i], __func__, &blocks))
			return -1;
		KORA_LOG_TEXT(LOG_ERR,
		              "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] "
		              "nblock[%d] balance[%d] fneedupdate[%d]",
		              record.pszPart, record.pszFile, record.ulStart, static_cast<int>(record.ulSize),
		              record.ulDataLen, kora::updater::clamp_blocks(blocks), record.iBalance, record.fNeedUpdate);
		// The total is 64-bit, so adding eight unit counts cannot overflow.
		total += blocks;
	}
	// A total of 967 units still passes; eight partitions of 121 units each give 968, which fails.
	if (total > KORA_MTD_UNIT_COUNT) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "the binary size exceeds flash size limit(total = %d blocks)",
		              kora::updater::clamp_blocks(total));
		return -1;
	}
	return 0;
}
