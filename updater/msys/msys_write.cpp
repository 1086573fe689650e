// msys_write.cpp - writing the second flash type: the new division when an image no
// longer fits, then each partition to be written copied onto its device with dd.
//
// What each partition is written from is settled, and checked, before the flash is
// touched: its image in the package, or, for a partition without one that a new
// division moved or resized, the old data of its saved copy in b@ckup (its old data
// length, so the kernel's data length stays the old one). A donor without an image
// gives only units that its data does not use, so the data always fits. Every
// partition written is read back (three attempts). Each change is marked in the
// run's flash record just before it is issued.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "context/fis_directory.h"
#include "flash/repartition.h"
#include "flash/saved_copy.h"
#include "msys/msys.h"
#include "msys/msys_copy.h"
#include "platform/mtd_control.h"
#include "report/log.h"
#include "context/run_context.h"
#include "shell/execute.h"
#include "stages.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "UPDTMSysDoPatch";

// Where one partition is written from; `write` false: it is left alone.
struct Source {
	bool write = false;
	PartitionSource from;
};
using Sources = std::array<Source, UPDT_MSYS_PARTITIONS>;

int32_t units_of(uint64_t bytes) {
	return static_cast<int32_t>((bytes + KORA_MTD_UNIT_SIZE - 1) / KORA_MTD_UNIT_SIZE);
}

std::string image_path(const PATCHINFO &record) {
	return std::string(gszUpdateDir) + "/" + record.pszFile;
}

// A group update saved nothing: with a new division every image must be there.
bool group_images_present() {
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		if (access(image_path(gPatchInfo[i]).c_str(), F_OK) != 0) {
			UPDT_LOG(kFunction, "failed to update. [%s] does not exist", gPatchInfo[i].pszFile);
			return false;
		}
	}
	return true;
}

// The saved copy of `entry` as the backup left it: the whole old partition.
bool saved_copy_whole(const std::string &path, const FISDIRENTRY &entry) {
	struct stat st;
	if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == entry.size)
		return true;
	UPDT_LOG(kFunction, "partition [%s] cannot be written from its saved copy [%s], nothing was written",
	         entry_name(entry).c_str(), path.c_str());
	return false;
}

// The source of record `i`, checked: its image when the package brought one (the
// records say so from before any new division), else its saved copy. False
// (logged) when it cannot be written.
bool plan_source(int i, const FISDIRENTRY &entry, bool divided, bool has_image, Source *source) {
	const PATCHINFO &record = gPatchInfo[i];
	source->write = divided || has_image;
	if (!source->write)
		return true;
	if (has_image) {
		source->from = {image_path(record), record.ulDataLen, true};
		return check_image(record, gszUpdateDir).ok();
	}
	// The old data only, never the whole old partition: the kernel's data length
	// stays the old one and the units given away held none of it.
	source->from = {saved_copy_path(entry), entry.data_length, false};
	if (!current_run().flash().backup_complete() || !saved_copy_whole(source->from.path, entry))
		return false;
	if (entry.data_length > record.ulSize) {
		UPDT_LOG(kFunction, "partition [%s] holds 0x%08X bytes of data, its new size is 0x%08X, nothing was written",
		         record.pszPart, entry.data_length, record.ulSize);
		return false;
	}
	return true;
}

// The new division from the records; false (logged) when it does not fit the flash.
bool new_division(std::array<int32_t, UPDT_MSYS_PARTITIONS> *units) {
	int64_t total = 0;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		total += (*units)[static_cast<size_t>(i)] = units_of(gPatchInfo[i].ulSize);
	if (total <= KORA_MTD_UNIT_COUNT)
		return true;
	UPDT_LOG(kFunction, "the new division needs %lld units, the flash has %d", static_cast<long long>(total),
	         KORA_MTD_UNIT_COUNT);
	return false;
}

// Formats and divides anew; every partition's geometry and content count as changed.
bool divide(const FISDIRENTRY *entries, const std::array<int32_t, UPDT_MSYS_PARTITIONS> &units) {
	FlashRecord &flash = current_run().flash();
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		flash.mark_geometry_changed(i);
		flash.mark_erased(i, entries[i].flash_base, entries[i].size);
	}
	return UPDTMSysFormat(units.data(), UPDT_MSYS_PARTITIONS) == 0;
}

// The source onto /dev/mtd<i>, read back; false when it fails.
bool write_partition(int i, const Source &source, uint32_t start) {
	current_run().flash().mark_written(i, start, gPatchInfo[i].ulSize);
	return write_partition_from(kFunction, i, source.from, DdLog::kSzCmd);
}

}  // namespace

}  // namespace kora::updater

int UPDTMSysDoPatch(FISDIRENTRY *pEntries, int cEntries, int *pfRepartitioned) {
	using namespace kora::updater;
	if (pEntries == nullptr || cEntries < UPDT_MSYS_PARTITIONS || pfRepartitioned == nullptr) {
		UPDT_LOG(__func__, "parameter error ");
		return -1;
	}
	bool divided = UPDTNeedResize(gPatchInfo, UPDT_MSYS_PARTITIONS) == 1;
	std::array<bool, UPDT_MSYS_PARTITIONS> has_image{};
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		has_image[static_cast<size_t>(i)] = gPatchInfo[i].fNeedUpdate == 1;
	std::array<int32_t, UPDT_MSYS_PARTITIONS> units{};
	if (divided) {
		UPDT_LOG(__func__, "NEED RE-PARTITION!!");
		if (gUpdateState.fGroupUpdate && !group_images_present())
			return -1;
		if (ErrUPDTAdjustPartitionSize(gPatchInfo, UPDT_MSYS_PARTITIONS) < 0 || !new_division(&units)) {
			UPDT_LOG(__func__, "fail to resize");
			return -1;
		}
	}
	Sources sources;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		if (!plan_source(i, pEntries[i], divided, has_image[static_cast<size_t>(i)],
		                 &sources[static_cast<size_t>(i)]))
			return -1;
	if (divided) {
		if (!divide(pEntries, units)) {
			UPDT_LOG(__func__, "fail to resize");
			return -1;
		}
		*pfRepartitioned = 1;
	}
	uint32_t start = 0;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
		const Source &source = sources[static_cast<size_t>(i)];
		uint32_t here = divided ? start : pEntries[i].flash_base;
		start += gPatchInfo[i].ulSize;
		if (!source.write) {
			UPDT_LOG_TEXT("%s: skip updating [%s]", __func__, gPatchInfo[i].pszPart);
			continue;
		}
		if (!write_partition(i, source, here))
			return -1;
		current_run().progress().report(65 + 5 * i);
		UPDT_LOG_TEXT("%s: Finish updating [%s]", __func__, gPatchInfo[i].pszPart);
	}
	return 0;
}
