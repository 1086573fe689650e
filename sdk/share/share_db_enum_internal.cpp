// share_db_enum_internal.cpp - KORAShareDBEnumInternal: every share of the cache
// offered to a filter, the names it takes pushed onto the caller's list. A share
// that cannot be read fails the walk: callers build backup sets from this list, and
// a shorter list would read as shares that no longer exist.
#include <cerrno>
#include <syslog.h>

#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"
#include "list/list_internal.hpp"
#include "share/share_internal.hpp"

namespace {

bool callbacks_usable(const KORASHAREENUMCB *callbacks) noexcept {
	return callbacks->pfnFilter != nullptr && (callbacks->pfnBegin == nullptr) == (callbacks->pfnEnd == nullptr);
}

// The walk itself: the number of names pushed into *count.
kora::Status walk_shares(KORASHAREDB *db, PKLIBSZLIST *ppList, KORASHAREENUMCB *callbacks, int iMask,
                         int *count) noexcept {
	std::unique_ptr<KORASHARE, void (*)(KORASHARE *)> share(nullptr, kora::share::free_share);
	static_cast<void>(kora::bdb::set_cursor_type(*db->pShareDB, KORA_BDB_CURSOR_FIRST));  // a valid type
	*count = 0;
	for (;;) {
		KORASHARE *record = share.release();
		kora::Status got = kora::share::cursor_next(*db, &record);
		share.reset(record);
		if (!got.ok())
			return got.code() == KLIB_ERR_END_OF_ENUM ? kora::Status::Ok() : got;
		if (callbacks->pfnFilter(callbacks, share.get(), iMask) != 0)
			continue;
		if (kora::Status pushed = kora::list::push(ppList, share->szName); !pushed.ok()) {
			KORA_LOG(LOG_WARNING, "KLIBSzListPush error. errno=%d/%m", errno);
			return pushed;
		}
		++*count;
	}
}

}  // namespace

extern "C" KORA_EXPORT int KORAShareDBEnumInternal(KORASHAREDB *pShareDb, PKLIBSZLIST *ppList,
                                                   KORASHAREENUMCB *pCallbacks, void *pArg, int iMask) {
	int result = -1;
	if (pShareDb == nullptr || pShareDb->pShareDB == nullptr || ppList == nullptr || *ppList == nullptr ||
	    pCallbacks == nullptr || !callbacks_usable(pCallbacks))
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
	else if (pCallbacks->pfnBegin == nullptr || pCallbacks->pfnBegin(pCallbacks, pArg) == 0) {
		int count = 0;
		kora::Status st = walk_shares(pShareDb, ppList, pCallbacks, iMask, &count);
		result = st.ok() ? count : KORA_FAIL(st);
	}
	if (pCallbacks != nullptr && pCallbacks->pfnEnd != nullptr)
		pCallbacks->pfnEnd(pCallbacks);
	return result;
}
