// patch_info.cpp - the patch records: one per partition of the layout, built from
// the FIS directory read at the start of the flash phase and the package's images
// (the filling of one record is shared with the second flash type). Building them
// reads the flash's erase block size and touches nothing.
#include <sys/stat.h>

#include <mtd/mtd-user.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "context/fis_directory.h"
#include "context/flash_layout.h"
#include "flash/patch_records.h"
#include "report/log.h"
#include "stages.h"
#include "context/update_state.h"

namespace kora::updater {

namespace {

// Whole erase blocks that `bytes` occupy.
int64_t blocks_for(uint64_t bytes) {
	return static_cast<int64_t>(bytes / gEraseBlockSize + (bytes % gEraseBlockSize != 0 ? 1 : 0));
}

// The image file of `record` in the package (the working directory): its size, or
// absent. An image that cannot be looked at for another reason is no "absent": the
// run stops rather than leave a partition unwritten. False (logged) then.
bool find_image(const PATCHINFO &record, const char *func, bool *present, uint64_t *size) {
	struct stat st;
	if (stat(record.pszFile, &st) == 0) {
		*present = true;
		*size = static_cast<uint64_t>(st.st_size);
		return true;
	}
	if (errno == ENOENT || errno == ENOTDIR) {
		*present = false;
		return true;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
	              "fail to look at the image [%s], errno = %d", record.pszFile, errno);
	return false;
}

}  // namespace

int32_t clamp_blocks(int64_t blocks) {
	return static_cast<int32_t>(std::clamp<int64_t>(blocks, INT32_MIN, INT32_MAX));
}

bool fill_patch_record(PATCHINFO &record, const FISDIRENTRY &entry, const char *func,
                       int64_t *blocks) {
	bool present = false;
	uint64_t image_size = 0;
	if (!find_image(record, func, &present, &image_size))
		return false;
	if (present) {
		record.ulDataLen = static_cast<uint32_t>(image_size);
		*blocks = blocks_for(image_size);
		record.fNeedUpdate = 1;
	} else {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "file [%s] not included in the patch package ", record.pszFile);
		record.ulDataLen = entry.data_length;
		*blocks = blocks_for(entry.data_length);
		record.fNeedUpdate = 0;
	}
	record.ulStart = entry.flash_base;
	record.ulSize = entry.size;
	record.iDelta = 0;
	record.iBalance = clamp_blocks(int64_t{entry.size / gEraseBlockSize} - *blocks);
	return true;
}

}  // namespace kora::updater

namespace {

constexpr const char *kFisDirectory = "FIS Directory";
constexpr const char *kKernel = "zImage";

// Reads gEraseBlockSize from the FIS directory's device. False (logged) when the
// device is unknown, cannot be asked, or answers 0.
bool read_erase_block_size() {
	const char *device = SzUPDTGetDeviceByName(kFisDirectory);
	mtd_info_user info{};
	if (device == nullptr || KORAMTDGetDeviceInfo(device, &info, sizeof(info)) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTInitPatchInfo"),
		              "fail to get device info");
		return false;
	}
	gEraseBlockSize = info.erasesize;
	if (gEraseBlockSize == 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTInitPatchInfo"), "gEraseBlockSize == 0");
		return false;
	}
	return true;
}

// The flash the partitions may use: from the start of the kernel partition to the
// end of the FIS directory (the last entry of each name counts). False (logged)
// when the directory does not lie above the kernel or has no size.
bool usable_flash_size(const FISDIRENTRY *entries, int count, uint64_t *size) {
	uint32_t directory_base = 0, directory_size = 0, kernel_base = 0;
	for (int i = 0; i < count; ++i) {
		if (kora::updater::entry_name_is(entries[i], kFisDirectory)) {
			directory_base = entries[i].flash_base;
			directory_size = entries[i].size;
		} else if (kora::updater::entry_name_is(entries[i], kKernel)) {
			kernel_base = entries[i].flash_base;
		}
	}
	if (directory_base <= kernel_base || directory_size == 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTInitPatchInfo"),
		              "ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx",
		              static_cast<unsigned long>(directory_base),
		              static_cast<unsigned long>(kernel_base),
		              static_cast<unsigned long>(directory_size));
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTInitPatchInfo"), "flashsize == 0");
		return false;
	}
	// 64-bit: a directory that ends at the top of the 32-bit address space still counts.
	*size = uint64_t{directory_base} + directory_size - kernel_base;
	KORA_LOG_TEXT(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", static_cast<unsigned>(*size),
	              gEraseBlockSize);
	return true;
}

// Fills record `index` from its FIS entry and its image; `blocks` gets the erase
// blocks its data needs. False (logged) when it has no entry or its image cannot
// be looked at.
bool build_record(int index, const FISDIRENTRY *entries, int count, int64_t *blocks) {
	PATCHINFO &record = gPatchInfo[index];
	int at = GetIdxByName(record.pszPart, entries, count);
	if (at < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("UPDTInitPatchInfo"),
		              "get idx of partition %d [%s] fail", index, record.pszPart);
		return false;
	}
	if (!kora::updater::fill_patch_record(record, entries[at], "UPDTInitPatchInfo", blocks))
		return false;
	KORA_LOG_TEXT(LOG_ERR,
	              "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] "
	              "balance[%d] fneedupdate[%d]",
	              record.pszPart, record.pszFile, record.ulStart, static_cast<int>(record.ulSize),
	              record.ulDataLen, kora::updater::clamp_blocks(*blocks), record.iBalance, record.fNeedUpdate);
	return true;
}

}  // namespace

int UPDTInitPatchInfo(FISDIRENTRY *pEntries, int cEntries) {
	if (!kora::updater::directory_given(__func__, pEntries, cEntries))
		return -1;
	uint64_t flash_size = 0;
	if (!read_erase_block_size() || !usable_flash_size(pEntries, cEntries, &flash_size))
		return -1;
	int64_t total = 0;
	for (int i = 0; i < gUpdateState.nPartitions; ++i) {
		int64_t blocks = 0;
		if (!build_record(i, pEntries, cEntries, &blocks))
			return -1;
		total += blocks;
	}
	// Every partition counts, although the usable size starts at the kernel.
	if (total > static_cast<int64_t>(flash_size / gEraseBlockSize)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "the binary size exceeds flash size limit(total = %d)",
		              kora::updater::clamp_blocks(total));
		return -1;
	}
	return 0;
}
