// user_db_check_exists.cpp - KORAUserDBCheckExists: whether the user cache holds a
// name, and the name as stored.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAUserDBCheckExists(KORAUSERDB *pUserDb, const char *szUpperName, int cbName,
                                                 char *szOut, int cbOut) {
	return kora::dbcache::export_exists(kora::account::kUsers, pUserDb, szUpperName, cbName, szOut, cbOut);
}
