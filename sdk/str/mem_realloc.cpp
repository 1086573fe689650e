// mem_realloc.cpp - the reallocation wrapper that never leaks the old block: a
// failed growth frees it, so `p = KLIBMemRealloc(p, n)` is always safe.
#include <cstdlib>

#include "core/export.hpp"
#include "kora/str.h"

extern "C" KORA_EXPORT void *KLIBMemRealloc(void *pBlock, size_t cbSize) {
	if (cbSize == 0) {
		std::free(pBlock);
		return nullptr;
	}
	void *grown = std::realloc(pBlock, cbSize);
	if (grown == nullptr)
		std::free(pBlock);  // realloc keeps the old block on failure; we promise not to
	return grown;
}
