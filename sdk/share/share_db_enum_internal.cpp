// share_db_enum_internal.cpp - KORAShareDBEnumInternal: every share of the cache
// offered to a filter, the names it takes pushed onto the caller's list. A share
// that cannot be read fails the walk: callers build backup sets from this list, and
// a shorter list would read as shares that no longer exist.
#include <cerrno>
#include <syslog.h>

#include "core/export.hpp"
#include "share/share_internal.hpp"

namespace {

bool callbacks_usable(const KORASHAREENUMCB *callbacks) noexcept {
	return callbacks->pfnFilter != nullptr && (callbacks->pfnBegin == nullptr) == (callbacks->pfnEnd == nullptr);
}

// The walk itself: the number of names pushed, or -1 with the code recorded.
int walk_shares(KORASHAREDB *db, PKLIBSZLIST *ppList, KORASHAREENUMCB *callbacks, int iMask) noexcept {
	std::unique_ptr<KORASHARE, void (*)(KORASHARE *)> share(nullptr, KORAShareFree);
	if (KORABDbCursorSetType(db->pShareDB, KORA_BDB_CURSOR_FIRST) != 0)
		return -1;
	int count = 0;
	for (;;) {
		KORASHARE *record = share.release();
		int got = KORAShareDBCursorGet(db, &record);
		share.reset(record);
		if (got != 0)
			return KLIBErrorGet() == KLIB_ERR_END_OF_ENUM ? count : -1;
		if (callbacks->pfnFilter(callbacks, share.get(), iMask) != 0)
			continue;
		if (KLIBSzListPush(ppList, share->szName) < 0) {
			KORA_LOG(LOG_WARNING, "KLIBSzListPush error. errno=%d/%m", errno);
			return -1;
		}
		++count;
	}
}

}  // namespace

extern "C" KORA_EXPORT int KORAShareDBEnumInternal(KORASHAREDB *pShareDb, PKLIBSZLIST *ppList,
                                                   KORASHAREENUMCB *pCallbacks, void *pArg, int iMask) {
	int result = -1;
	if (pShareDb == nullptr || pShareDb->pShareDB == nullptr || ppList == nullptr || *ppList == nullptr ||
	    pCallbacks == nullptr || !callbacks_usable(pCallbacks))
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
	else if (pCallbacks->pfnBegin == nullptr || pCallbacks->pfnBegin(pCallbacks, pArg) == 0)
		result = walk_shares(pShareDb, ppList, pCallbacks, iMask);
	if (pCallbacks != nullptr && pCallbacks->pfnEnd != nullptr)
		pCallbacks->pfnEnd(pCallbacks);
	return result;
}
