// user_db_open.cpp - KORAUserDBOpenFile: the user cache at a prefix opened into a
// new handle, built first when a file is missing.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAUserDBOpenFile(KORAUSERDB **ppUserDb, const char *szPrefix) {
	return kora::dbcache::export_open(kora::account::kUsers, ppUserDb, szPrefix);
}
