// share_db_check_and_rebuild.cpp - KORAShareDBCheckAndRebuild: the freshness check of
// a share cache handle, with the rebuild of a stale cache and the reopen of a
// replaced handle.
#include "core/export.hpp"
#include "share/share_internal.hpp"

extern "C" KORA_EXPORT int KORAShareDBCheckAndRebuild(KORASHAREDB **ppShareDb) {
	return kora::dbcache::export_check(kora::share::kShares, ppShareDb);
}
