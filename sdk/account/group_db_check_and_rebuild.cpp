// group_db_check_and_rebuild.cpp - KORAGroupDBCheckAndRebuild: the freshness check
// of a group cache handle, with the rebuild of a stale cache and the reopen of a
// replaced handle.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAGroupDBCheckAndRebuild(KORAGROUPDB **ppGroupDb) {
	return kora::dbcache::export_check(kora::account::kGroups, ppGroupDb);
}
