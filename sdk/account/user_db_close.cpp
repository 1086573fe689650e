// user_db_close.cpp - KORAUserDBClose: closes every file of a user cache handle.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT void KORAUserDBClose(KORAUSERDB *pUserDb) {
	kora::dbcache::close_handle(kora::account::kUsers, pUserDb);
}
