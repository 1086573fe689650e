// share_db_close.cpp - KORAShareDBClose: closes the cache file of a handle and frees it.
#include "core/export.hpp"
#include "share/share_internal.hpp"

extern "C" KORA_EXPORT int KORAShareDBClose(KORASHAREDB *pShareDb) {
	if (pShareDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::dbcache::close_handle(kora::share::kShares, pShareDb);
	return 0;
}
