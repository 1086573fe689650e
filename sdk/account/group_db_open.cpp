// group_db_open.cpp - KORAGroupDBOpenFile: the group cache at a prefix opened into
// a new handle, built first when a file is missing.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAGroupDBOpenFile(KORAGROUPDB **ppGroupDb, const char *szPrefix) {
	return kora::dbcache::export_open(kora::account::kGroups, ppGroupDb, szPrefix);
}
