// hash_rehash.cpp - when a string hash grows (too few free slots or too little
// string area) and how it is rebuilt into a new block.
#include <cstdlib>
#include <cstring>

#include "core/report.hpp"
#include "hash/hash_block.hpp"

namespace kora::hash {

namespace {

// KLIBISzHashRehash with KLIBISzHashCopyPairs: live pairs in slot order into a new
// table; deleted slots and dead bytes stay behind. The old block is freed only
// once the new one is complete.
KLIBSZHASH *rehash(KLIBSZHASH *hash, std::int64_t slots, std::int64_t area) noexcept {
	KLIBSZHASH *rebuilt = allocate(slots, area);
	if (rebuilt == nullptr)
		return nullptr;
	for (int i = 0; i < hash->nSlot; ++i) {
		const KLIBSZHASHSLOT &slot = hash->rgSlot[i];
		if (slot.szKey != nullptr)
			put_pair(rebuilt, find_slot(rebuilt, slot.szKey), slot.szKey, slot.szValue);
	}
	std::free(hash);
	return rebuilt;
}

// 4n - 5 slots when fewer than a quarter are free (in single precision, as the
// stored tables were sized); never fewer than one slot more than now, so tables
// shaped by hand with one or no slot still grow.
std::int64_t next_slot_count(const KLIBSZHASH *hash) noexcept {
	std::int64_t slots = hash->nSlot;
	float free_ratio = slots > 0 ? static_cast<float>(slots - hash->nItem) / static_cast<float>(slots)
	                             : 0.0f;
	if (free_ratio >= 0.25f)
		return slots;
	std::int64_t grown = 4 * slots - 5;
	return grown > slots ? grown : slots + 1;
}

}  // namespace

KLIBSZHASH *reserve(KLIBSZHASH *hash, std::int64_t need) noexcept {
	std::int64_t slots = next_slot_count(hash);
	if (hash->cbFree > need) {
		if (slots == hash->nSlot)
			return hash;
		return rehash(hash, slots, hash->cbArea);
	}
	// The area grows by the need plus room for the free slots at the current average.
	std::int64_t average = need;
	if (hash->nItem > 0)
		average = static_cast<std::int64_t>(static_cast<float>(hash->cbArea) /
		                                     static_cast<float>(hash->nItem));
	std::int64_t area = need + hash->cbArea + (hash->nSlot - hash->nItem) * average;
	if (area > kMaxBlock) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return nullptr;
	}
	return rehash(hash, slots, area);
}

void put_pair(KLIBSZHASH *hash, int slot, const char *key, const char *value) noexcept {
	size_t key_size = std::strlen(key) + 1, value_size = std::strlen(value) + 1;
	char *copy = hash->pszNext;
	std::memcpy(copy, key, key_size);
	std::memcpy(copy + key_size, value, value_size);
	hash->rgSlot[slot].szKey = copy;
	hash->rgSlot[slot].szValue = copy + key_size;
	hash->pszNext += key_size + value_size;
	hash->cbFree -= static_cast<int>(key_size + value_size);
	++hash->nItem;
}

}  // namespace kora::hash
