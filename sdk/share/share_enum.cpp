// share_enum.cpp - KORAShareEnum and its filter KORAShareIEnumFilter: the names of the
// shares of some kinds, listed under LOCK_SMB held shared.
#include "core/export.hpp"
#include "kora/lock.h"
#include "lock/lock_table.hpp"
#include "share/share_internal.hpp"

extern "C" KORA_EXPORT int KORAShareIEnumFilter(KORASHAREENUMCB *pCallbacks, KORASHARE *pShare, int iMask) {
	(void)pCallbacks;
	return KORAShareDBEnumTypeMatched(pShare, iMask);
}

namespace {

int list_shares(PKLIBSZLIST *ppList, int iMask) noexcept {
	if (!kora::acquire_locks(KLIB_LOCK_REQ_SMB_SH, KLIB_LOCK_TIMEOUT).ok()) {
		KORA_SET_ERROR(KLIB_ERR_LOCK_TIMEOUT);
		return -1;
	}
	KORASHAREDB *db = KORAShareDBOpenDefault();
	if (db == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	KORASHAREENUMCB callbacks = {nullptr, KORAShareIEnumFilter, nullptr};
	int count = KORAShareDBEnumInternal(db, ppList, &callbacks, nullptr, iMask);
	(void)KORAShareDBClose(db);
	return count;
}

}  // namespace

extern "C" KORA_EXPORT int KORAShareEnum(PKLIBSZLIST *ppList, int iMask) {
	int count = list_shares(ppList, iMask);
	// Released on every path, also after a lock that was not obtained.
	if (!kora::release_locks(LOCK_SMB).ok())
		KORA_SET_ERROR(KLIB_ERR_UNLOCK);
	return count;
}
