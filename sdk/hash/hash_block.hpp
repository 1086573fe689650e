// hash_block.hpp - the string hash's block layout and the probing, growth and pair
// writing that its operations share (internal to the library, not exported).
//
// Layout: header | nSlot slots {szKey, szValue} | string area of cbArea bytes.
// Sizes are computed in 64 bits; a table whose block would pass 2^31 - 1 bytes is
// refused like a failed allocation (0x0200), so no size field can overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kora/hash.h"

namespace kora::hash {

inline constexpr std::int64_t kHeaderSize = offsetof(KLIBSZHASH, rgSlot);
inline constexpr std::int64_t kSlotSize = sizeof(KLIBSZHASHSLOT);
// Largest table block (and so largest area and slot count) the table accepts.
inline constexpr std::int64_t kMaxBlock = INT32_MAX;

inline char *area_start(const KLIBSZHASH *hash) noexcept {
	return reinterpret_cast<char *>(const_cast<KLIBSZHASHSLOT *>(&hash->rgSlot[hash->nSlot]));
}

inline bool is_never_used(const KLIBSZHASHSLOT &slot) noexcept {
	return slot.szKey == nullptr && slot.szValue == nullptr;
}

// True when `text` points into the table's block (a string a set would free).
inline bool points_into(const KLIBSZHASH *hash, const char *text) noexcept {
	const char *end = area_start(hash) + hash->cbArea;
	return std::less_equal<const void *>()(hash, text) && std::less<const void *>()(text, end);
}

// A new zero-filled table of that shape (KLIBSzHashAllocator without the argument
// checks); NULL with 0x0200.
KLIBSZHASH *allocate(std::int64_t slots, std::int64_t area) noexcept;

// Start slot of a key (KLIBISzHashIndex): the sum of its little-endian 32-bit words
// modulo the slot count; 0 for "", -1 for NULL or no slots.
int start_slot(const char *key, int slots) noexcept;

// Slot of a live key (KLIBISzHashFindKey), -1 when absent.
int find_key(const KLIBSZHASH *hash, const char *key) noexcept;

// Slot for storing a key (KLIBISzHashFindSlot): its live slot, or the start slot
// when never used, or the first deleted or never-used slot along the probe; -1
// when there is none.
int find_slot(const KLIBSZHASH *hash, const char *key) noexcept;

// Growth decision before a write of `need` bytes (KLIBISzHashReserve): the same
// block, or a rebuilt one (the old block freed), or NULL with 0x0200 (the old block
// untouched).
KLIBSZHASH *reserve(KLIBSZHASH *hash, std::int64_t need) noexcept;

// Copies key and value behind each other at pszNext and points the slot at them
// (KLIBISzHashPutPair); the caller reserved the bytes.
void put_pair(KLIBSZHASH *hash, int slot, const char *key, const char *value) noexcept;

}  // namespace kora::hash
