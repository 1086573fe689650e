// lock_file_unlock.cpp - drops holds of lock files; the last hold of a lock
// unlocks it and closes its file.
#include <sys/file.h>

#include <cerrno>
#include <cstdio>

#include "core/export.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

// Drops one hold of a held entry. The entry is closed and forgotten even when flock
// refuses to unlock.
Status drop_hold(KLIBLOCKENTRY &entry) noexcept {
	if (entry.cHold > 1) {
		--entry.cHold;
		return Status::Ok();
	}
	Status result;
	if (flock(fileno(entry.pStream), LOCK_UN) != 0) {
		result = Status::FromErrno(KLIB_ERR_UNLOCK);
		KORA_LOG_FAILURE(result, "unlock", entry.szPath);
	}
	if (fclose(entry.pStream) != 0 && result.ok()) {
		result = Status::FromErrno(KLIB_ERR_UNLOCK);
		KORA_LOG_FAILURE(result, "close", entry.szPath);
	}
	entry.pStream = nullptr;
	entry.cHold = 0;
	return result;
}

}  // namespace

Status release_locks(uint32_t mask) noexcept {
	Status result;
	bool any_held = false;
	for (KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry) {
		if ((entry->uMask & mask) != 0 && entry->pStream != nullptr)
			if (Status st = drop_hold(*entry); !st.ok() && result.ok())
				result = st;
		any_held = any_held || entry->pStream != nullptr;
	}
	if (!any_held)
		drop_kept_lock_dir();  // judged again at the next request
	return result;
}

}  // namespace kora

extern "C" KORA_EXPORT int KLIBFileUnlock(int iMask) {
	if (kora::Status st = kora::release_locks(static_cast<uint32_t>(iMask)); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
