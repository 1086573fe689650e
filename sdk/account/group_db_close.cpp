// group_db_close.cpp - KORAGroupDBClose: closes every file of a group cache handle.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT void KORAGroupDBClose(KORAGROUPDB *pGroupDb) {
	kora::dbcache::close_handle(kora::account::kGroups, pGroupDb);
}
