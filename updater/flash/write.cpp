// write.cpp - writing the flash: the repartitioning when an image no longer fits,
// the check that everything to be written can be, then for every marked partition
// its geometry, unlock, erase, copy, read-back and FIS entry, three attempts each.
//
// Each change is marked in the run's flash record just before it is issued, so
// that a failure restores exactly what was touched and nothing else.
#include <cstring>
#include <string>

#include "flash/image_io.h"
#include "flash/partition_locks.h"
#include "flash/repartition.h"
#include "report/log.h"
#include "context/run_context.h"
#include "stages.h"

namespace kora::updater {

namespace {

constexpr int kAttempts = 3;
constexpr int kCopyBlock = 16384;
constexpr int kVerifyBlock = 8192;
constexpr const char *kFunction = "UPDTDoPatch";

bool marked(const PATCHINFO &record) { return record.fNeedUpdate == 1; }

// Bytes counted for the marked records before `index`: each written and read back.
uint64_t progress_before(int index) {
	uint64_t bytes = 0;
	for (int i = 0; i < index; ++i)
		if (marked(gPatchInfo[i]))
			bytes += 2 * uint64_t{gPatchInfo[i].ulDataLen};
	return bytes;
}

// Unlock, erase, copy and read back; false (logged) when a step failed. The
// progress starts again where this partition began.
bool write_attempt(int index, const char *device, const std::string &image, int attempt) {
	const PATCHINFO &record = gPatchInfo[index];
	FlashRecord &flash = current_run().flash();
	gUpdateState.ullProgressDone = progress_before(index);
	report_write_progress();
	flash.mark_unlocking(index, partition_lock_state(device));
	if (KORAMTDUnlockPartition(device) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "unlock [%s] fail", device);
		return false;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
	              "Try to Erase MTD Partition(%s), [%d/%d]...", device, attempt, kAttempts);
	flash.mark_erased(index, record.ulStart, record.ulSize);
	if (KORAMTDErasePartition(device) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDErasePartition() fail");
		return false;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
	              "Try to Write MTD Partition(%s), [%d/%d]...", device, attempt, kAttempts);
	flash.mark_written(index, record.ulStart, record.ulSize);
	if (UPDTCopyFile(image.c_str(), device, record.ulDataLen, kCopyBlock) < 0)
		return false;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
	              "Try to Verify MTD Partition(%s), [%d/%d]...", device, attempt, kAttempts);
	return UPDTVerifyFile(image.c_str(), device, record.ulDataLen, kVerifyBlock) == 0;
}

// The partition's FIS entry with its new place, size and data length.
bool rewrite_fis_entry(int index) {
	const PATCHINFO &record = gPatchInfo[index];
	FISUPDATEENTRY entry{};
	strncpy(entry.name, record.pszPart, sizeof(entry.name) - 1);
	entry.flash_base = record.ulStart;
	entry.size = record.ulSize;
	entry.data_length = record.ulDataLen;
	current_run().flash().mark_fis_entry_rewritten(index);
	if (KORAMTDModifyFISEntry(gszDevMtdPartition, &entry) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDModifyFISEntry() fail");
		return false;
	}
	return true;
}

// Writes record `index`: its geometry (no retry), up to three attempts, its FIS
// entry (no retry). False (logged) when it could not be written.
bool write_record(int index) {
	const PATCHINFO &record = gPatchInfo[index];
	const char *device = SzUPDTGetDeviceByName(record.pszPart);
	if (device == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to get device path");
		return false;
	}
	current_run().flash().mark_geometry_changed(index);
	if (KORAMTDModifyPartitionSize(device, record.ulStart, record.ulSize) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDModifyPartitionSize() fail");
		return false;
	}
	std::string image = std::string(gszUpdateDir) + "/" + record.pszFile;
	for (int attempt = 0; attempt < kAttempts; ++attempt) {
		if (!write_attempt(index, device, image, attempt))
			continue;
		if (!rewrite_fis_entry(index))
			return false;
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "Finish updating [%s]", record.pszPart);
		return true;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
	              "Try to Update [%s] %d counts failed ...", device, kAttempts);
	return false;
}

// The repartitioning when an image does not fit, then the check that every marked
// record can be written. False (logged) with nothing written.
bool plan_writing(const FISDIRENTRY *entries, int count) {
	if (UPDTNeedResize(gPatchInfo, gUpdateState.nPartitions) == 1) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "NEED RESIZE THE PARTITION");
		if (ErrUPDTAdjustPartitionSize(gPatchInfo, gUpdateState.nPartitions) < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to resize");
			return false;
		}
	}
	return check_records_writable(gPatchInfo, gUpdateState.nPartitions, entries, count,
	                              gEraseBlockSize, gszUpdateDir)
	    .ok();
}

}  // namespace

}  // namespace kora::updater

int UPDTDoPatch(FISDIRENTRY *pEntries, int cEntries) {
	using namespace kora::updater;
	if (!directory_given(__func__, pEntries, cEntries) || !plan_writing(pEntries, cEntries))
		return -1;
	gUpdateState.ullProgressTotal = progress_before(gUpdateState.nPartitions);
	gUpdateState.ullProgressDone = 0;
	for (int i = 0; i < gUpdateState.nPartitions; ++i) {
		if (!marked(gPatchInfo[i])) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "skip updating [%s]",
			              gPatchInfo[i].pszPart);
			continue;
		}
		if (!write_record(i))
			return -1;
	}
	return 0;
}
