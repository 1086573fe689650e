// lock_close_all.cpp - for a child right after fork: forget the inherited lock
// files without unlocking them. The child shares each open lock file with its
// parent, so an unlock here would release the parent's lock.
#include <cstdio>

#include "core/export.hpp"
#include "lock/lock_table.hpp"

namespace kora {

Status forget_inherited_locks() noexcept {
	Status result;
	for (KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry) {
		entry->cHold = 0;
		if (entry->pStream == nullptr)
			continue;
		if (fclose(entry->pStream) != 0 && result.ok())
			result = Status::FromErrno(KLIB_ERR_UNLOCK);
		entry->pStream = nullptr;
	}
	drop_kept_lock_dir();
	return result;
}

}  // namespace kora

extern "C" {

// Sets no error code: a child that has just forked has no caller to tell.
KORA_EXPORT int KLIBFileLockCloseAll(void) { return kora::forget_inherited_locks().ok() ? 0 : -1; }

}  // extern "C"
