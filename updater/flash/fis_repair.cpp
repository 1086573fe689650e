// fis_repair.cpp - the repair of a damaged FIS directory on one legacy model: the
// built-in directory written onto the FIS directory partition before the update.
//
// It runs before anything is saved, so it keeps the partition's old content in
// memory (one partition, 64 KiB on that model) and, when the new directory cannot
// be written whole, erases the partition again and writes the old content back.
#include <fcntl.h>

#include <mtd/mtd-user.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/fd.hpp"
#include "core/report.hpp"
#include "report/log.h"
#include "stages.h"
#include "context/update_state.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "RecoverFISDirTable_M4Tex_V284";
constexpr size_t kEntrySize = 256;
constexpr size_t kEntries = 6;

struct BuiltInEntry {
	const char *name;
	uint32_t flash_base;
	uint32_t mem_base;
	uint32_t size;
	uint32_t entry_point;
	uint32_t data_length;
};

constexpr BuiltInEntry kBuiltIn[kEntries] = {
	{"RedBoot", 0xFFF00000, 0xFFF00000, 0x40000, 0, 0x3A448},
	{"zImage", 0xFFE00000, 0xFFE00000, 0xD0000, 0, 0xC5EDA},
	{"rd.gz", 0xFFF40000, 0xFFF40000, 0xB0000, 0, 0xAEE2C},
	{"vendor", 0xFFED0000, 0xFFED0000, 0x10000, 0, 0x10000},
	{"RedBoot Config", 0xFFEE0000, 0xFFEE0000, 0x10000, 0, 0x10000},
	{"FIS Directory", 0xFFFF0000, 0xFFFF0000, 0x10000, 0, 0x600},
};

using Image = std::array<unsigned char, kEntries * kEntrySize>;

void put_le32(unsigned char *at, uint32_t value) {
	for (int i = 0; i < 4; ++i)
		at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The 1536-byte built-in directory: entries in the flash's little-endian layout,
// padding and checksums 0.
Image built_in_directory() {
	Image image{};
	for (size_t i = 0; i < kEntries; ++i) {
		unsigned char *entry = image.data() + i * kEntrySize;
		memcpy(entry, kBuiltIn[i].name, strlen(kBuiltIn[i].name));
		put_le32(entry + 16, kBuiltIn[i].flash_base);
		put_le32(entry + 20, kBuiltIn[i].mem_base);
		put_le32(entry + 24, kBuiltIn[i].size);
		put_le32(entry + 28, kBuiltIn[i].entry_point);
		put_le32(entry + 32, kBuiltIn[i].data_length);
	}
	return image;
}

// The device's whole content. False (logged) when it cannot be read.
bool read_partition(const char *device, std::vector<unsigned char> *content) {
	mtd_info_user info{};
	if (KORAMTDGetDeviceInfo(device, &info, sizeof(info)) < 0)
		return false;
	content->assign(info.size, 0);
	kora::UniqueFd fd(kora::robust_open(device, O_RDONLY));
	ssize_t n = fd ? kora::read_full(fd.get(), content->data(), content->size()) : -1;
	if (n != static_cast<ssize_t>(content->size())) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "read(%s) fail, errno = %d", device, n < 0 ? errno : 0);
		return false;
	}
	return true;
}

// Writes `bytes` from the device's start and reads them back. The library error
// code of the step that failed is stored: 0x0900 for the open, and 0x0A00 for the
// write or the read-back (the code this repair has always stored for its write).
bool write_and_check(const char *device, const unsigned char *bytes, size_t size) {
	kora::UniqueFd out(kora::robust_open(device, O_WRONLY));
	if (!out) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "open(%s) fail", device);
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return false;
	}
	if (kora::write_full(out.get(), bytes, size) != 0 || out.close() != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "write(%s) fail", device);
		KORA_SET_ERROR(KLIB_ERR_READ);
		return false;
	}
	std::vector<unsigned char> back(size);
	kora::UniqueFd in(kora::robust_open(device, O_RDONLY));
	if (!in || kora::read_full(in.get(), back.data(), size) != static_cast<ssize_t>(size) ||
	    memcmp(back.data(), bytes, size) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "read back (%s) differs from what was written", device);
		KORA_SET_ERROR(KLIB_ERR_READ);
		return false;
	}
	return true;
}

// After a failure from the erase on: erase again and write the old content back.
void put_back(const char *device, const std::vector<unsigned char> &old) {
	if (KORAMTDErasePartition(device) == 0 && write_and_check(device, old.data(), old.size())) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "the old directory of (%s) is written back", device);
		return;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
	              "the old directory of (%s) cannot be written back", device);
}

// Steps 2 on: erase, the built-in directory written and read back; the old content
// put back on any failure. 0 or -1.
int replace_directory(const char *device, const std::vector<unsigned char> &old) {
	if (KORAMTDErasePartition(device) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "KORAMTDErasePartition(%s) fail", device);
		put_back(device, old);
		return -1;
	}
	Image image = built_in_directory();
	if (!write_and_check(device, image.data(), image.size())) {
		put_back(device, old);
		return -1;
	}
	return 0;
}

}  // namespace

}  // namespace kora::updater

int RecoverFISDirTable_M4Tex_V284(void) {
	using namespace kora::updater;
	const char *device = gszDevMtdPartition;
	std::vector<unsigned char> old;
	if (!read_partition(device, &old)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "the old directory of (%s) cannot be read, nothing changed", device);
		return -1;
	}
	int result = -1;
	if (KORAMTDUnlockPartition(device) < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, kFunction),
		              "KORAMTDUnlockPartition(%s) fail", device);
	else
		result = replace_directory(device, old);
	(void)KORAMTDLockPartition(device);  // on every path once the unlock was tried
	return result;
}
