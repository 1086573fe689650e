// share_db_open_default.cpp - KORAShareDBOpenDefault: the live share cache, checked.
#include "core/export.hpp"
#include "share/share_internal.hpp"

extern "C" KORA_EXPORT KORASHAREDB *KORAShareDBOpenDefault(void) {
	return kora::dbcache::export_open_default(kora::share::kShares);
}
