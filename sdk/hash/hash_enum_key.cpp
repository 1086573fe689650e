// hash_enum_key.cpp - counting and listing the keys of a string hash, in slot order.
#include "core/export.hpp"
#include "hash/hash_block.hpp"

extern "C" KORA_EXPORT int KLIBSzHashEnumKey(const KLIBSZHASH *pHash, PKLIBSZLIST *ppList) {
	if (pHash == nullptr)
		return -1;
	if (pHash->nItem == 0)
		return 0;
	if (ppList != nullptr) {
		for (int i = 0; i < pHash->nSlot; ++i) {
			const char *key = pHash->rgSlot[i].szKey;
			if (key != nullptr && KLIBSzListPush(ppList, key) < 0)
				return -1;
		}
	}
	return pHash->nItem;
}
