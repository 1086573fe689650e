// user_db_open_default.cpp - KORAUserDBOpenDefault: the live user cache, checked.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT KORAUSERDB *KORAUserDBOpenDefault(void) {
	return kora::dbcache::export_open_default(kora::account::kUsers);
}
