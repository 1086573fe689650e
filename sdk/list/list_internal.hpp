// list_internal.hpp - the string list's internal interface: its block layout, the
// helpers its operations share, and the operations other areas of the library use
// without going through the C boundary (making a list, adding to it, merging).
//
// Layout: header | nItem item pointers | cbFree free bytes | pool ... | last byte 0.
// Every size is computed in 64 bits and checked against the 32-bit fields before a
// block is made or changed, so no growth or far index can overflow them.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/status.hpp"
#include "kora/list.h"

namespace kora::list {

// Size of the header in front of the item array.
inline constexpr std::int64_t kHeaderSize = offsetof(KLIBSZLIST, rgszItem);
// Size of one item pointer.
inline constexpr std::int64_t kItemSize = sizeof(char *);
// Largest block size the 32-bit size field holds.
inline constexpr std::int64_t kMaxBlock = INT32_MAX;

// Which comparison a sort mode stands for: bit 0x1 wins over bit 0x10.
enum class Order { none, byte, caseless };

inline Order order_of(int mode) noexcept {
	if (mode & KLIB_SZLIST_SORT_BYTE)
		return Order::byte;
	if (mode & KLIB_SZLIST_SORT_CASE)
		return Order::caseless;
	return Order::none;
}

inline char *block_end(const KLIBSZLIST *list) noexcept {
	return reinterpret_cast<char *>(const_cast<KLIBSZLIST *>(list)) + list->cbAlloc;
}

inline bool is_filler(const KLIBSZLIST *list, int idx) noexcept {
	return list->rgszItem[idx] == list->szEmpty;
}

// True when `text` points into the list's block (a string the caller took from
// this very list, which a growth would free).
inline bool points_into(const KLIBSZLIST *list, const char *text) noexcept {
	std::less_equal<const void *> le;
	std::less<const void *> lt;
	return le(static_cast<const void *>(list), text) && lt(text, block_end(list));
}

// Pool bytes that placing a string of `length` bytes takes. An empty string placed
// into an empty pool would land on the shared last byte and turn into a filler item;
// it takes one byte more, so it stays an item of its own.
inline std::int64_t placement_size(const KLIBSZLIST *list, std::int64_t length) noexcept {
	bool empty_pool = list->pszTop == block_end(list);
	return length + 1 + ((length == 0 && empty_pool) ? 1 : 0);
}

// ---- Block and growth (list_alloc.cpp, list_expand.cpp, list_compact.cpp) -------

// A new empty unsorted list of `size` bytes (raised to the minimum) in *out.
// KLIB_ERR_OUT_OF_MEMORY.
Status allocate(int size, KLIBSZLIST **out) noexcept;

// Sets up an empty pool and item array in a block of `size` bytes (mode kept).
void reset_block(KLIBSZLIST *list, int size) noexcept;

// Copies `length` bytes of `text` and a NUL below pszTop (placement_size bytes off
// cbFree; the caller checked the room) and returns the copy.
char *place_string(KLIBSZLIST *list, const char *text, std::int64_t length) noexcept;

// Doubles the block into *out: strings re-packed in item order (dead bytes of the
// old pool dropped), filler items kept, the old block freed.
// KLIB_ERR_OUT_OF_MEMORY leaves the old block untouched.
Status expand(KLIBSZLIST *list, KLIBSZLIST **out) noexcept;

// Grows *list_ptr until its free gap takes a string of `length` bytes and `items`
// more item pointers, storing every new block at once. KLIB_ERR_OUT_OF_MEMORY when
// it cannot (*list_ptr holds the last good block).
Status make_room(KLIBSZLIST **list_ptr, std::int64_t length, std::int64_t items) noexcept;

// Drops the filler items.
void compact(KLIBSZLIST *list) noexcept;

// ---- Order (list_compare.cpp, list_sort.cpp) --------------------------------------

// Byte order of two items (strcmp): -1, 0 or 1. The case-insensitive order goes
// through the unicode area's sort keys (unicode/unicode_internal.hpp).
int compare_bytes(const char *a, const char *b) noexcept;

// Binary search of `text` over all items in `order`: the index of an equal item, or
// the one's complement of the insertion position.
int binary_search(const KLIBSZLIST *list, const char *text, Order order) noexcept;

// Sorts the item pointers in `order` (fillers dropped first). Case-insensitive
// sorting computes one key per string; strings whose keys tie keep their order and
// unreadable strings go last. false when memory runs out (the list is unchanged).
bool sort_items(KLIBSZLIST *list, Order order) noexcept;

// KLIBSzListSort without the boundary: sorts a list whose mode differs from
// `mode`'s order and records `mode`. KLIB_ERR_OUT_OF_MEMORY leaves the list
// unsorted in its old mode.
Status sort(KLIBSZLIST *list, int mode) noexcept;

// Index of the first non-filler item equal to `text` in `order`, -1 when none.
int scan(const KLIBSZLIST *list, const char *text, Order order) noexcept;

// Copy of a list in a new block of the same size (pointers re-based); NULL when
// memory runs out.
KLIBSZLIST *clone(const KLIBSZLIST *list) noexcept;

// ---- Operations for the other areas (list_insert.cpp, list_or.cpp) ---------------

// KLIBSzListInsert without the boundary: stores `text` at `idx` (or, in a sorted
// list, at its sorted place); *placed (when given) is the index it got.
// KLIB_ERR_BAD_PARAMETER for a NULL argument or a negative index,
// KLIB_ERR_OUT_OF_MEMORY.
Status insert(PKLIBSZLIST *list_ptr, int idx, const char *text, int *placed = nullptr) noexcept;

// Appends `text` (insert at nItem).
Status push(PKLIBSZLIST *list_ptr, const char *text) noexcept;

// PslKLIBSzListOr with flags 0 without the boundary: the items of `other` that the
// list lacks are merged into *list_ptr. KLIB_ERR_BAD_PARAMETER (lists sorted in
// different modes), KLIB_ERR_OUT_OF_MEMORY.
Status merge(PKLIBSZLIST *list_ptr, const KLIBSZLIST *other) noexcept;

// KORAListDBPack without the boundary: a new malloc'ed image of exactly cbImage
// (== cbAlloc) bytes into *out. KLIB_ERR_BAD_PARAMETER, KLIB_ERR_OUT_OF_MEMORY.
Status pack_image(const KLIBSZLIST *pList, int cbImage, void **out) noexcept;

// KORAListDBUnpack without the boundary (list_db_unpack.cpp): a new malloc'ed list
// rebuilt from a checked image into *out. KLIB_ERR_BAD_PARAMETER (no image),
// KLIB_ERR_MALFORMED (an image that breaks the layout), KLIB_ERR_OUT_OF_MEMORY.
Status unpack_image(const void *pImage, int cbImage, KLIBSZLIST **out) noexcept;

}  // namespace kora::list
