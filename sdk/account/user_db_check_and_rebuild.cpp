// user_db_check_and_rebuild.cpp - KORAUserDBCheckAndRebuild: the freshness check of
// a user cache handle, with the rebuild of a stale cache and the reopen of a
// replaced handle.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAUserDBCheckAndRebuild(KORAUSERDB **ppUserDb) {
	return kora::dbcache::export_check(kora::account::kUsers, ppUserDb);
}
