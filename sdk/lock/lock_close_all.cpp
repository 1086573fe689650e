// lock_close_all.cpp - for a child right after fork: forget the inherited lock
// files without unlocking them. The child shares each open lock file with its
// parent, so an unlock here would release the parent's lock.
#include <cstdio>

#include "core/export.hpp"
#include "lock/lock_table.hpp"

extern "C" {

KORA_EXPORT int KLIBFileLockCloseAll(void) {
	int result = 0;
	for (KLIBLOCKENTRY *entry = kora::lock_table(); entry->uMask != 0; ++entry) {
		entry->cHold = 0;
		if (entry->pStream == nullptr)
			continue;
		if (fclose(entry->pStream) != 0)
			result = -1;
		entry->pStream = nullptr;
	}
	return result;
}

}  // extern "C"
