// hash_internal.hpp - the string hash's internal interface: its block layout, the
// probing and growth its operations share, and the operations other areas of the
// library use without going through the C boundary (storing a pair, writing a
// section, listing the keys).
//
// Layout: header | nSlot slots {szKey, szValue} | string area of cbArea bytes.
// Sizes are computed in 64 bits; a table whose block would pass 2^31 - 1 bytes is
// refused like a failed allocation (0x0200), so no size field can overflow.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "core/status.hpp"
#include "kora/hash.h"
#include "kora/list.h"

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

// ---- Block, probing and growth (hash_allocator.cpp, hash_probe.cpp, hash_rehash.cpp)

// A new zero-filled table of that shape in *out (the arguments are not checked).
// KLIB_ERR_OUT_OF_MEMORY when it cannot be made or would be too large.
Status allocate(std::int64_t slots, std::int64_t area, KLIBSZHASH **out) noexcept;

// Start slot of a key: the sum of its little-endian 32-bit words modulo the slot
// count; 0 for "", -1 for NULL or no slots.
int start_slot(const char *key, int slots) noexcept;
// The same for a key of exactly key.size() bytes (no NUL inside), -1 for no slots.
int start_slot(std::string_view key, int slots) noexcept;

// Slot of a live key, -1 when absent.
int find_key(const KLIBSZHASH *hash, const char *key) noexcept;

// Slot for storing a key: its live slot, or the start slot when never used, or the
// first deleted or never-used slot along the probe; -1 when there is none.
int find_slot(const KLIBSZHASH *hash, const char *key) noexcept;

// Makes room for a write of `need` bytes and, when fewer than a quarter of the
// slots are free, for more slots: *out is the same block or a rebuilt one (the old
// block freed). KLIB_ERR_OUT_OF_MEMORY leaves the old block untouched.
Status reserve(KLIBSZHASH *hash, std::int64_t need, KLIBSZHASH **out) noexcept;

// Copies key and value behind each other at pszNext and points the slot at them;
// the caller reserved the bytes.
void put_pair(KLIBSZHASH *hash, int slot, const char *key, const char *value) noexcept;

// ---- Operations for the other areas ---------------------------------------------

// KLIBSzHashSetValue without the boundary: stores the pair (*hash_ptr may move) and,
// when `slot` is given, the key's slot index there. KLIB_ERR_BAD_PARAMETER for a
// NULL argument, KLIB_ERR_OUT_OF_MEMORY (the table then as it was).
Status set_value(PKLIBSZHASH *hash_ptr, const char *key, const char *value,
                 int *slot = nullptr) noexcept;

// KLIBSzHashHash2File without the boundary: the "[name]" header (when `section` is
// given) and one line per pair in slot order, written with `format` (NULL:
// "%s=%s\n") and flushed. KLIB_ERR_BAD_PARAMETER for a NULL stream or a format that
// is no usable pair format, KLIB_ERR_WRITE with errno.
Status write_section(FILE *fp, const char *section, const KLIBSZHASH *hash,
                     const char *format) noexcept;

// Pushes the live keys onto *list_ptr in slot order (KLIBSzHashEnumKey).
Status enum_keys(const KLIBSZHASH *hash, PKLIBSZLIST *list_ptr) noexcept;

// True when a live key or value holds an LF or a CR (it would add lines to a
// settings file). A NULL table holds none.
bool has_line_break(const KLIBSZHASH *hash) noexcept;

}  // namespace kora::hash
