// hash_set_value.cpp - storing a key and value pair in a string hash: a new pair is
// appended to the string area, an existing key's value is overwritten in place when
// the new one is not longer, and the table is rebuilt when it runs short.
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "hash/hash_block.hpp"

namespace {

using namespace kora::hash;

// KLIBISzHashReplaceValue. Returns the key's slot, or -1 (table untouched).
int replace_value(PKLIBSZHASH *hash_ptr, int slot, const char *key, const char *value) {
	KLIBSZHASH *hash = *hash_ptr;
	std::int64_t length = static_cast<std::int64_t>(std::strlen(value));
	char *stored = hash->rgSlot[slot].szValue;
	if (length <= static_cast<std::int64_t>(std::strlen(stored))) {
		std::memmove(stored, value, static_cast<size_t>(length) + 1);
		return slot;
	}
	KLIBSZHASH *reserved = reserve(hash, length + 1);
	if (reserved == nullptr)
		return -1;
	*hash_ptr = reserved;
	if (reserved != hash)
		slot = find_slot(reserved, key);
	char *copy = reserved->pszNext;
	std::memcpy(copy, value, static_cast<size_t>(length) + 1);
	reserved->rgSlot[slot].szValue = copy;
	reserved->pszNext += length + 1;
	reserved->cbFree -= static_cast<int>(length + 1);
	return slot;
}

// KLIBISzHashInsert. Returns the new pair's slot, or -1 (table untouched).
int insert(PKLIBSZHASH *hash_ptr, int slot, const char *key, const char *value) {
	KLIBSZHASH *hash = *hash_ptr;
	std::int64_t need = static_cast<std::int64_t>(std::strlen(key)) +
	                    static_cast<std::int64_t>(std::strlen(value)) + 2;
	if (need > kMaxBlock) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	KLIBSZHASH *reserved = reserve(hash, need);
	if (reserved == nullptr)
		return -1;
	*hash_ptr = reserved;
	if (reserved != hash || slot < 0)
		slot = find_slot(reserved, key);
	if (slot < 0) {  // no free slot at all: only a table shaped by hand gets here
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	put_pair(reserved, slot, key, value);
	return slot;
}

int set_value(PKLIBSZHASH *hash_ptr, const char *key, const char *value) {
	// A key or value taken from this very table would be freed by a rebuild.
	std::string own_key, own_value;
	if (points_into(*hash_ptr, key)) {
		own_key.assign(key);
		key = own_key.c_str();
	}
	if (points_into(*hash_ptr, value)) {
		own_value.assign(value);
		value = own_value.c_str();
	}
	int slot = find_slot(*hash_ptr, key);
	if (slot >= 0 && (*hash_ptr)->rgSlot[slot].szKey != nullptr)
		return replace_value(hash_ptr, slot, key, value);
	return insert(hash_ptr, slot, key, value);
}

}  // namespace

extern "C" KORA_EXPORT int KLIBSzHashSetValue(PKLIBSZHASH *ppHash, const char *szKey,
                                              const char *szValue) {
	if (ppHash == nullptr || *ppHash == nullptr || szKey == nullptr || szValue == nullptr)
		return -1;
	return kora::c_boundary(-1, [&] { return set_value(ppHash, szKey, szValue); });
}
