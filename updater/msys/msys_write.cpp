// msys_write.cpp - writing the second flash type: the new division when an image no
// longer fits, then each partition to be written copied onto its device with dd.
//
// What each partition is written from is settled, and checked, before the flash is
// touched: its image in the package, or, for a partition without one that a new
// division moved or resized, the old data of its saved copy in b@ckup (its old data
// length, so the kernel's data length stays the old one), the copy proved against
// its mark. A donor without an image gives only units that its data does not use, so
// the data always fits. Every partition written is read back (three attempts). Each
// change is marked in the run's flash record just before it is issued.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
	bool from_copy = false;  // the old data of its saved copy, else `image`
	PartitionSource image;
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
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
			              "failed to update. [%s] does not exist", gPatchInfo[i].pszFile);
			return false;
		}
	}
	return true;
}

// The saved copy this run made, opened through the descriptor the run holds and
// proved against its mark the first time a partition needs it.
struct ProvedCopy {
	SavedCopy copy;
	bool looked = false;
	bool usable = false;

	// True when the copy is complete, marked in use and every file proved (the
	// proof logs what fails).
	bool usable_now() {
		if (!looked) {
			looked = true;
			usable = current_run().flash().backup_complete() &&
			         copy.open_own(current_run().own_copy()) == SavedCopyState::kInUse && copy.prove();
		}
		return usable;
	}
};

// The proved copy holds partition `i` as the table read at the start gave it.
bool copy_of(const SavedCopy &copy, int i, const FISDIRENTRY &entry) {
	const std::vector<SavedPartition> &parts = copy.partitions();
	if (parts.size() == UPDT_MSYS_PARTITIONS && entry_name_is(parts[static_cast<size_t>(i)].entry, entry_name(entry).c_str()) &&
	    parts[static_cast<size_t>(i)].entry.data_length == entry.data_length)
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
	              "partition [%s] cannot be written from its saved copy [%s], nothing was written",
	              entry_name(entry).c_str(), saved_copy_path(entry).c_str());
	return false;
}

// The source of record `i`, checked: its image when the package brought one (the
// records say so from before any new division), else its saved copy. False
// (logged) when it cannot be written.
bool plan_source(int i, const FISDIRENTRY &entry, bool divided, bool has_image, Source *source,
                 ProvedCopy *saved) {
	const PATCHINFO &record = gPatchInfo[i];
	source->write = divided || has_image;
	if (!source->write)
		return true;
	if (has_image) {
		source->image = {image_path(record), record.ulDataLen};
		return check_image(record, gszUpdateDir).ok();
	}
	// The old data only, never the whole old partition: the kernel's data length
	// stays the old one and the units given away held none of it.
	source->from_copy = true;
	if (!saved->usable_now() || !copy_of(saved->copy, i, entry))
		return false;
	if (entry.data_length > record.ulSize) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "partition [%s] holds 0x%08X bytes of data, its new size is 0x%08X, nothing was written",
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
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
	              "the new division needs %lld units, the flash has %d",
	              static_cast<long long>(total), KORA_MTD_UNIT_COUNT);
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
bool write_partition(int i, const Source &source, uint32_t start, const SavedCopy &copy) {
	current_run().flash().mark_written(i, start, gPatchInfo[i].ulSize);
	if (source.from_copy)
		return write_partition_from_copy(kFunction, i, copy, i);
	return write_partition_from(kFunction, i, source.image);
}

}  // namespace

}  // namespace kora::updater

int UPDTMSysDoPatch(FISDIRENTRY *pEntries, int cEntries, int *pfRepartitioned) {
	using namespace kora::updater;
	if (pEntries == nullptr || cEntries < UPDT_MSYS_PARTITIONS || pfRepartitioned == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error ");
		return -1;
	}
	bool divided = UPDTNeedResize(gPatchInfo, UPDT_MSYS_PARTITIONS) == 1;
	std::array<bool, UPDT_MSYS_PARTITIONS> has_image{};
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		has_image[static_cast<size_t>(i)] = gPatchInfo[i].fNeedUpdate == 1;
	std::array<int32_t, UPDT_MSYS_PARTITIONS> units{};
	if (divided) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "NEED RE-PARTITION!!");
		if (gUpdateState.fGroupUpdate && !group_images_present())
			return -1;
		if (ErrUPDTAdjustPartitionSize(gPatchInfo, UPDT_MSYS_PARTITIONS) < 0 || !new_division(&units)) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "fail to resize");
			return -1;
		}
	}
	Sources sources;
	ProvedCopy saved;
	for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i)
		if (!plan_source(i, pEntries[i], divided, has_image[static_cast<size_t>(i)],
		                 &sources[static_cast<size_t>(i)], &saved))
			return -1;
	if (divided) {
		if (!divide(pEntries, units)) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "fail to resize");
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
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "skip updating [%s]",
			              gPatchInfo[i].pszPart);
			continue;
		}
		if (!write_partition(i, source, here, saved.copy))
			return -1;
		current_run().progress().report(65 + 5 * i);
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(__func__), "Finish updating [%s]",
		              gPatchInfo[i].pszPart);
	}
	return 0;
}
