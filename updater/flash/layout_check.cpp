// layout_check.cpp - the check made after the repartitioning and before the first
// change to the flash: every partition that is to be written can be written where
// it now lies, from an image that the package really holds. A layout or an image
// that would fail half way through the writing is refused while nothing is touched.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "core/fd.hpp"
#include "context/fis_directory.h"
#include "flash/repartition.h"
#include "report/log.h"

namespace kora::updater {

namespace {

// A range of flash addresses, 64-bit so that one ending at the top of the 32-bit
// address space stays whole.
struct Span {
	uint64_t start = 0;
	uint64_t end = 0;
	bool overlaps(const Span &other) const {
		return start < end && other.start < other.end && start < other.end && other.start < end;
	}
};

Span span_of(uint32_t start, uint32_t size) { return {start, uint64_t{start} + size}; }

// The flash that the old directory describes: from its lowest start to its highest end.
Span flash_of(const FISDIRENTRY *entries, int count) {
	Span flash{UINT64_MAX, 0};
	for (int i = 0; i < count; ++i) {
		if (entries[i].size == 0)
			continue;
		Span s = span_of(entries[i].flash_base, entries[i].size);
		flash.start = std::min(flash.start, s.start);
		flash.end = std::max(flash.end, s.end);
	}
	return flash;
}

bool in_layout(const FISDIRENTRY &entry, const PATCHINFO *records, int count) {
	for (int i = 0; i < count; ++i)
		if (entry_name_is(entry, records[i].pszPart))
			return true;
	return false;
}

// Logs why `record` cannot be written where it lies; `other` names the partition
// or entry in its way (nullptr: none).
kora::Status refuse_place(const PATCHINFO &record, const char *why, const char *other) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("check_records_writable"),
	              "partition [%s] cannot be written at 0x%08X size 0x%08X: %s%s%s%s, nothing was written",
	              record.pszPart, record.ulStart, record.ulSize, why, other ? " [" : "",
	              other ? other : "", other ? "]" : "");
	return kora::Status::Fail(KLIB_ERR_MALFORMED);
}

// Record `i` (to be written) lies aligned inside the flash, clear of every other
// partition of the layout and of every directory entry outside it.
kora::Status check_place(const PATCHINFO *records, int count, int i, const FISDIRENTRY *entries,
                         int entry_count, uint32_t erase_size) {
	const PATCHINFO &record = records[i];
	Span flash = flash_of(entries, entry_count);
	Span place = span_of(record.ulStart, record.ulSize);
	if (record.ulSize == 0 || record.ulStart % erase_size != 0 || record.ulSize % erase_size != 0)
		return refuse_place(record, "not whole erase blocks", nullptr);
	if (place.start < flash.start || place.end > flash.end)
		return refuse_place(record, "outside the flash", nullptr);
	for (int j = 0; j < count; ++j)
		if (j != i && place.overlaps(span_of(records[j].ulStart, records[j].ulSize)))
			return refuse_place(record, "overlaps partition", records[j].pszPart);
	for (int k = 0; k < entry_count; ++k)
		if (!in_layout(entries[k], records, count) &&
		    place.overlaps(span_of(entries[k].flash_base, entries[k].size)))
			return refuse_place(record, "overlaps entry", entry_name(entries[k]).c_str());
	return kora::Status::Ok();
}

}  // namespace

kora::Status check_image(const PATCHINFO &record, const char *package_dir) {
	std::string path = std::string(package_dir) + "/" + record.pszFile;
	// Non-blocking: a FIFO in the package opens at once and is refused below as not
	// a regular file, instead of holding the run for ever.
	kora::UniqueFd fd(kora::robust_open(path.c_str(), O_RDONLY | O_NONBLOCK));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0) {
		int err = errno;
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("check_records_writable"),
		              "partition [%s] is to be written but its image [%s] cannot be read, errno = %d, "
		              "nothing was written",
		              record.pszPart, path.c_str(), err);
		return kora::Status::Fail(err == ENOENT ? KLIB_ERR_NO_SUCH_FILE : KLIB_ERR_OPEN, err);
	}
	uint64_t size = static_cast<uint64_t>(st.st_size);
	if (!S_ISREG(st.st_mode) || size == 0 || size != record.ulDataLen || size > record.ulSize) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE("check_records_writable"),
		              "partition [%s] cannot be written from [%s]: %llu bytes, %u expected, room for %u, "
		              "nothing was written",
		              record.pszPart, path.c_str(), static_cast<unsigned long long>(size),
		              record.ulDataLen, record.ulSize);
		return kora::Status::Fail(KLIB_ERR_MALFORMED);
	}
	return kora::Status::Ok();
}

kora::Status check_records_writable(const PATCHINFO *records, int count,
                                    const FISDIRENTRY *old_entries, int old_count,
                                    uint32_t erase_size, const char *package_dir) {
	if (records == nullptr || old_entries == nullptr || erase_size == 0 || package_dir == nullptr)
		return kora::Status::Fail(KLIB_ERR_BAD_PARAMETER);
	for (int i = 0; i < count; ++i) {
		if (!records[i].fNeedUpdate)
			continue;
		if (kora::Status st = check_place(records, count, i, old_entries, old_count, erase_size);
		    !st.ok())
			return st;
		if (kora::Status st = check_image(records[i], package_dir); !st.ok())
			return st;
	}
	return kora::Status::Ok();
}

}  // namespace kora::updater
