// restore_saved.cpp - the RedBoot flash put back whole from a proved saved copy (see
// restore_saved.h). It goes by the table in the mark, never by the directory on the
// flash, which the cut-off run may have left half rewritten.
#include "flash/restore_saved.h"

#include <cstring>
#include <string>

#include "context/fis_directory.h"
#include "context/flash_layout.h"
#include "flash/partition_locks.h"
#include "flash/saved_copy.h"
#include "report/log.h"
#include "context/update_state.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "restore_saved_flash";
constexpr int kAttempts = 3;

const char *device_of(const FISDIRENTRY &entry) {
	const char *device = SzUPDTGetDeviceByName(entry_name(entry).c_str());
	if (device == nullptr)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to get device path of [%s]",
		              entry_name(entry).c_str());
	return device;
}

// Every device back at its old place first: none then covers another's old bytes.
bool restore_geometry(const std::vector<SavedPartition> &parts) {
	for (const SavedPartition &part : parts) {
		const FISDIRENTRY &entry = part.entry;
		const char *device = device_of(entry);
		if (device == nullptr)
			return false;
		if (KORAMTDModifyPartitionSize(device, entry.flash_base, entry.size) < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction),
			              "KORAMTDModifyPartitionSize(%s) fail", device);
			return false;
		}
	}
	return true;
}

// One attempt: unlock, erase, the proved copy written and read back.
bool write_saved_copy(const SavedCopy &copy, int part, const char *device) {
	if (KORAMTDUnlockPartition(device) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "unlock [%s] fail", device);
		return false;
	}
	if (KORAMTDErasePartition(device) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDErasePartition(%s) fail",
		              device);
		return false;
	}
	return copy.write_to(part, device, copy.partitions()[static_cast<size_t>(part)].bytes, kFunction);
}

// Write protection as it was before the restore unlocked the device.
bool lock_again(const char *device) {
	if (KORAMTDLockPartition(device) == 0)
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(kFunction), "KORAMTDLockPartition(%s) fail", device);
	return false;
}

// Partition `part` of the copy holds its saved bytes afterwards; a partition that
// holds them already is not written again (the boot loader is then never touched).
bool restore_content(const SavedCopy &copy, int part) {
	const SavedPartition &saved = copy.partitions()[static_cast<size_t>(part)];
	const char *device = device_of(saved.entry);
	if (device == nullptr)
		return false;
	if (copy.held_by(part, device, saved.bytes)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "[%s] holds its saved copy already", device);
		return true;
	}
	std::string path = saved_copy_path(copy.folder(), saved.entry);
	int lock_state = partition_lock_state(device);
	for (int attempt = 0; attempt < kAttempts; ++attempt) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "put [%s] back from [%s], [%d/%d]",
		              device, path.c_str(), attempt, kAttempts);
		if (write_saved_copy(copy, part, device))
			return lock_state == 0 || lock_again(device);
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
	              "fail to put [%s] back from [%s] in %d attempts", device, path.c_str(),
	              kAttempts);
	return false;
}

bool is_directory_partition(const FISDIRENTRY &entry) {
	const char *device = SzUPDTGetDeviceByName(entry_name(entry).c_str());
	return device != nullptr && strcmp(device, gszDevMtdPartition) == 0;
}

}  // namespace

bool restore_saved_redboot_flash(const SavedCopy &copy) {
	const std::vector<SavedPartition> &parts = copy.partitions();
	for (const SavedPartition &part : parts)  // every device known before the first change
		if (device_of(part.entry) == nullptr)
			return false;
	if (!restore_geometry(parts))
		return false;
	for (bool directory : {false, true})
		for (size_t i = 0; i < parts.size(); ++i)
			if (is_directory_partition(parts[i].entry) == directory && !restore_content(copy, static_cast<int>(i)))
				return false;
	return true;
}

}  // namespace kora::updater
