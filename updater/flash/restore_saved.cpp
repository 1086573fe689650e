// restore_saved.cpp - the RedBoot flash put back whole from b@ckup (see
// restore_saved.h). It goes by the table in the mark, never by the directory on the
// flash, which the cut-off run may have left half rewritten.
#include "flash/restore_saved.h"

#include <cstring>
#include <string>

#include "context/fis_directory.h"
#include "context/flash_layout.h"
#include "flash/image_io.h"
#include "flash/partition_locks.h"
#include "flash/saved_copy.h"
#include "report/log.h"
#include "context/update_state.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "restore_saved_flash";
constexpr int kRestoreBlock = 131072;
constexpr int kCompareBlock = 8192;
constexpr int kAttempts = 3;

const char *device_of(const FISDIRENTRY &entry) {
	const char *device = SzUPDTGetDeviceByName(entry_name(entry).c_str());
	if (device == nullptr)
		UPDT_LOG(kFunction, "fail to get device path of [%s]", entry_name(entry).c_str());
	return device;
}

// Every device back at its old place first: none then covers another's old bytes.
bool restore_geometry(const std::vector<FISDIRENTRY> &old) {
	for (const FISDIRENTRY &entry : old) {
		const char *device = device_of(entry);
		if (device == nullptr)
			return false;
		if (KORAMTDModifyPartitionSize(device, entry.flash_base, entry.size) < 0) {
			UPDT_LOG_TEXT("%s: KORAMTDModifyPartitionSize(%s) fail", kFunction, device);
			return false;
		}
	}
	return true;
}

// One attempt: unlock, erase, the saved copy written with dd and read back.
bool write_saved_copy(const char *device, const std::string &saved, uint32_t size) {
	if (KORAMTDUnlockPartition(device) < 0) {
		UPDT_LOG_TEXT("%s: unlock [%s] fail", kFunction, device);
		return false;
	}
	if (KORAMTDErasePartition(device) < 0) {
		UPDT_LOG_TEXT("%s: KORAMTDErasePartition(%s) fail", kFunction, device);
		return false;
	}
	return run_dd(UPDT_CALLER(kFunction), saved, device, kRestoreBlock) &&
	       verify_device_content(saved.c_str(), device, size, kCompareBlock) == 0;
}

// Write protection as it was before the restore unlocked the device.
bool lock_again(const char *device) {
	if (KORAMTDLockPartition(device) == 0)
		return true;
	UPDT_LOG_TEXT("%s: KORAMTDLockPartition(%s) fail", kFunction, device);
	return false;
}

// The partition of `entry` holds its saved copy afterwards; a partition that holds
// it already is not written again (the boot loader is then never touched).
bool restore_content(const FISDIRENTRY &entry) {
	const char *device = device_of(entry);
	if (device == nullptr)
		return false;
	std::string saved = saved_copy_path(entry);
	if (verify_device_content(saved.c_str(), device, entry.size, kCompareBlock) == 0) {
		UPDT_LOG(kFunction, "[%s] holds its saved copy already", device);
		return true;
	}
	int lock_state = partition_lock_state(device);
	for (int attempt = 0; attempt < kAttempts; ++attempt) {
		UPDT_LOG(kFunction, "put [%s] back from [%s], [%d/%d]", device, saved.c_str(), attempt, kAttempts);
		if (write_saved_copy(device, saved, entry.size))
			return lock_state == 0 || lock_again(device);
	}
	UPDT_LOG(kFunction, "fail to put [%s] back from [%s] in %d attempts", device, saved.c_str(), kAttempts);
	return false;
}

bool is_directory_partition(const FISDIRENTRY &entry) {
	const char *device = SzUPDTGetDeviceByName(entry_name(entry).c_str());
	return device != nullptr && strcmp(device, gszDevMtdPartition) == 0;
}

}  // namespace

bool restore_saved_redboot_flash(const std::vector<FISDIRENTRY> &old) {
	if (!restore_geometry(old))
		return false;
	for (const FISDIRENTRY &entry : old)
		if (!is_directory_partition(entry) && !restore_content(entry))
			return false;
	for (const FISDIRENTRY &entry : old)
		if (is_directory_partition(entry) && !restore_content(entry))
			return false;
	return true;
}

}  // namespace kora::updater
