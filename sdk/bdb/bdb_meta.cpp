// bdb_meta.cpp - whether a file starts with a btree's meta page, read before the
// library is given it. The library reports a file it cannot take (junk planted in
// /tmp, a half-written file) on the process's standard error, which belongs to the
// caller; a file that is no btree is refused here first, with the answer the
// library would give, and logged.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "bdb/bdb_handle.hpp"

namespace kora::bdb {

namespace {

// The start of the meta page the btree files of Debian's libdb 5.3 begin with.
constexpr size_t kMagicOffset = 12;     // 32-bit magic number
constexpr size_t kPageSizeOffset = 20;  // 32-bit page size
constexpr size_t kEncryptOffset = 24;   // 8-bit encryption algorithm: none is 0
constexpr size_t kTypeOffset = 25;      // 8-bit page type
constexpr size_t kMetaBytes = 26;
constexpr uint32_t kBtreeMagic = 0x053162;
constexpr uint8_t kBtreeMetaType = 9;

uint32_t word_at(const unsigned char *page, size_t offset, bool swapped) noexcept {
	uint32_t word;
	std::memcpy(&word, page + offset, sizeof word);
	return swapped ? __builtin_bswap32(word) : word;
}

}  // namespace

bool holds_btree_meta(int fd) noexcept {
	unsigned char page[kMetaBytes];
	ssize_t got;
	do {
		got = ::pread(fd, page, sizeof page, 0);
	} while (got < 0 && errno == EINTR);
	if (got != static_cast<ssize_t>(sizeof page))
		return false;
	bool swapped = word_at(page, kMagicOffset, false) != kBtreeMagic;
	if (word_at(page, kMagicOffset, swapped) != kBtreeMagic)
		return false;
	uint32_t page_size = word_at(page, kPageSizeOffset, swapped);
	bool power_of_two = page_size >= 512 && page_size <= 65536 && (page_size & (page_size - 1)) == 0;
	return power_of_two && page[kEncryptOffset] == 0 && page[kTypeOffset] == kBtreeMetaType;
}

}  // namespace kora::bdb
