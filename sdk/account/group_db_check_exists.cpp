// group_db_check_exists.cpp - KORAGroupDBCheckExists: whether the group cache holds
// a name, and the name as stored.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAGroupDBCheckExists(KORAGROUPDB *pGroupDb, const char *szUpperName, int cbName,
                                                  char *szOut, int cbOut) {
	return kora::dbcache::export_exists(kora::account::kGroups, pGroupDb, szUpperName, cbName, szOut, cbOut);
}
