// hash_allocator.cpp - making, shaping and freeing string hash tables.
#include <cstdlib>

#include "core/export.hpp"
#include "core/report.hpp"
#include "hash/hash_block.hpp"

namespace kora::hash {

KLIBSZHASH *allocate(std::int64_t slots, std::int64_t area) noexcept {
	std::int64_t size = kHeaderSize + slots * kSlotSize + area;
	KLIBSZHASH *hash = nullptr;
	if (slots <= kMaxBlock && area <= kMaxBlock && size <= kMaxBlock)
		hash = static_cast<KLIBSZHASH *>(std::calloc(1, static_cast<size_t>(size)));
	if (hash == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return nullptr;
	}
	hash->cbArea = static_cast<int>(area);
	hash->cbFree = static_cast<int>(area);
	hash->nSlot = static_cast<int>(slots);
	hash->nItem = 0;
	hash->pszNext = area_start(hash);
	return hash;
}

}  // namespace kora::hash

extern "C" {

KORA_EXPORT PKLIBSZHASH KLIBSzHashAllocator(int nSlot, int cbArea) {
	if (nSlot < 0 || cbArea < 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return nullptr;
	}
	return kora::hash::allocate(nSlot, cbArea);
}

KORA_EXPORT PKLIBSZHASH KLIBSzHashAlloc(int cbArea) {
	int area = cbArea < KLIB_SZHASH_MIN_AREA ? KLIB_SZHASH_MIN_AREA : cbArea;
	return kora::hash::allocate(KLIB_SZHASH_INIT_SLOTS, area);
}

KORA_EXPORT void KLIBSzHashFree(PKLIBSZHASH pHash) { std::free(pHash); }

}  // extern "C"
