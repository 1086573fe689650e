// group_db_open_default.cpp - KORAGroupDBOpenDefault: the live group cache, checked.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT KORAGROUPDB *KORAGroupDBOpenDefault(void) {
	return kora::dbcache::export_open_default(kora::account::kGroups);
}
