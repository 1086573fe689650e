// lock_close_all.cpp - for a child right after fork: forget the inherited lock
// files without unlocking them, the lock table's and every lock file the parent held
// through SettingsLock (a settings file's, a cache's build lock, the auto-block
// list's two locks while the list is open). The child shares each open lock file
// with its parent, so an unlock here would release the parent's lock; closed, the
// child's copy keeps nothing once the parent lets go.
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
	if (Status st = forget_inherited_settings_locks(); !st.ok() && result.ok())
		result = st;
	return result;
}

}  // namespace kora

extern "C" {

// Sets no error code: a child that has just forked has no caller to tell.
KORA_EXPORT int KLIBFileLockCloseAll(void) { return kora::forget_inherited_locks().ok() ? 0 : -1; }

}  // extern "C"
