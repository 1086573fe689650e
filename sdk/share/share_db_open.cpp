// share_db_open.cpp - KORAShareDBOpenFile: a share cache file opened into a new
// handle, built first from smb.conf when it is missing.
#include "core/export.hpp"
#include "share/share_internal.hpp"

extern "C" KORA_EXPORT int KORAShareDBOpenFile(KORASHAREDB **ppShareDb, const char *szPath) {
	return kora::dbcache::export_open(kora::share::kShares, ppShareDb, szPath);
}
