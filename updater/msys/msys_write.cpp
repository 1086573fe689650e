// msys_write.cpp - writing the second flash type: the new division when an image no
// longer fits, then each partition to be written copied onto its device with dd.
//
// What each partition is written from is settled, and checked, before the flash is
// touched: its image in the package, or, for a partition without one that a new
// division moved or resized, its saved copy in b@ckup cut to what fits the new
// partition. A donor
// without an image gives only units that its data does not use, so the data always
// fits; the units cut off held nothing of it. Each change is marked in the run's
// flash record just before it is issued.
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
#include "platform/mtd_control.h"
#include "report/log.h"
#include "context/run_context.h"
#include "shell/execute.h"
#include "stages.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "UPDTMSysDoPatch";

// Where one partition is written from.
struct Source {
	bool write = false;   // the partition is written at all
	std::string path;     // the image or the saved copy
	int32_t units = -1;   // units to copy (dd count); -1: the whole file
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
		source->path = image_path(record);
		return check_image(record, gszUpdateDir).ok();
	}
	source->path = saved_copy_path(entry);
	if (!current_run().flash().backup_complete() || !saved_copy_whole(source->path, entry))
		return false;
	if (entry.size > record.ulSize)
		source->units = units_of(record.ulSize);  // shrunk: what fits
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

// dd of the source onto /dev/mtd<i>; false when it fails.
bool write_partition(int i, const Source &source, uint32_t start) {
	char szCount[32] = "";
	if (source.units >= 0)
		snprintf(szCount, sizeof(szCount), " count=%d", source.units);
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/dd if=%s of=\"/dev/mtd%d\" bs=%d%s",
	                    quoted_path(source.path).c_str(), i, KORA_MTD_UNIT_SIZE, szCount)
	         .ok())
		return false;
	UPDT_LOG_TEXT("szCmd=[%s]", szCmd);
	current_run().flash().mark_written(i, start, gPatchInfo[i].ulSize);
	return UPDTExecute(szCmd) == 0;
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
