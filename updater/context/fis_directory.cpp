// fis_directory.cpp - reading and checking the FIS directory of the flash, and the
// lookups and log lines of its entries.
#include "context/fis_directory.h"

#include <strings.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/report.hpp"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr int kEntrySize = static_cast<int>(sizeof(FISDIRENTRY));

kora::Status refuse(const char *device, const char *why, int a, int b) {
	KORA_LOG_ERR("read FIS directory %s: does not fit: %s (%d, %d)", device, why, a, b);
	return kora::Status::Fail(KLIB_ERR_MALFORMED);
}

}  // namespace

std::string entry_name(const FISDIRENTRY &entry) {
	return std::string(entry.name, strnlen(entry.name, sizeof(entry.name)));
}

bool directory_given(const char *func, const FISDIRENTRY *entries, int count) {
	if (entries != nullptr && count > 0)
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "parameter error ");
	return false;
}

bool entry_name_is(const FISDIRENTRY &entry, const char *name) noexcept {
	size_t len = strnlen(entry.name, sizeof(entry.name));
	return strlen(name) == len && strncasecmp(entry.name, name, len) == 0;
}

kora::Status FisDirectory::read(const char *device, Reader reader) {
	clear();
	int cbDirectory = 0;
	int nQueried = reader(device, nullptr, 0, &cbDirectory);
	if (nQueried < 0)
		return kora::Status::Fail(KLIB_ERR_READ);
	if (cbDirectory < 0 || cbDirectory % kEntrySize != 0)
		return refuse(device, "byte count is not whole entries", cbDirectory, kEntrySize);
	if (cbDirectory / kEntrySize != nQueried)
		return refuse(device, "byte count and entry count disagree", cbDirectory, nQueried);
	// Room for at least one entry, so that an empty directory is no allocation failure.
	int capacity = nQueried > 0 ? nQueried : 1;
	std::unique_ptr<FISDIRENTRY[]> buffer(new (std::nothrow) FISDIRENTRY[capacity]());
	if (!buffer)
		return kora::Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	int cbRead = 0;
	int n = reader(device, reinterpret_cast<char *>(buffer.get()), capacity * kEntrySize, &cbRead);
	if (n < 0)
		return kora::Status::Fail(KLIB_ERR_READ);
	if (n > capacity)
		return refuse(device, "more entries than the buffer holds", n, capacity);
	if (cbRead != n * kEntrySize)
		return refuse(device, "byte count and entry count disagree", cbRead, n);
	entries_ = std::move(buffer);
	count_ = n;
	return kora::Status::Ok();
}

const FISDIRENTRY *FisDirectory::find(const char *name) const noexcept {
	if (name == nullptr)
		return nullptr;
	for (int i = 0; i < count_; ++i) {
		if (entry_name_is(entries_[i], name))
			return &entries_[i];
	}
	return nullptr;
}

void FisDirectory::log() const {
	KORA_LOG_TEXT(LOG_ERR, "number of partitions = [%d]", count_);
	for (int i = 0; i < count_; ++i) {
		KORA_LOG_TEXT(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", entry_name(entries_[i]).c_str(),
		              static_cast<unsigned long>(entries_[i].flash_base),
		              static_cast<unsigned long>(entries_[i].size),
		              static_cast<unsigned long>(entries_[i].data_length));
	}
}

void FisDirectory::clear() noexcept {
	entries_.reset();
	count_ = 0;
}

}  // namespace kora::updater
