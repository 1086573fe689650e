// user_lookup.cpp - one lookup's hold of the password lock and the user cache, the
// key of a user name and the listing rule.
#include <syslog.h>

#include "account/user_lookup.hpp"
#include "core/report.hpp"
#include "kora/lock.h"

namespace kora::account {

UserReading::~UserReading() { (void)close(); }

Status UserReading::open() {
	if (ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, KLIB_LOCK_TIMEOUT) != 0)
		return Status::Fail(KLIB_ERR_LOCK_TIMEOUT);
	locked_ = true;
	return acquire_user_cache(&db_);
}

Status UserReading::close() noexcept {
	release_user_cache(db_);
	db_ = nullptr;
	if (!locked_)
		return Status::Ok();
	locked_ = false;
	return KLIBFileUnlock(LOCK_PW) == 0 ? Status::Ok() : Status::Fail(KLIB_ERR_UNLOCK);
}

Status user_key(const char *name, std::string *key) {
	Status st = upper_key(name, key);
	if (!st.ok())
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed, str=%s", name);
	return st;
}

bool listed_account(int kind, int uid) noexcept {
	if (kind == ACCOUNT_TYPE_DOMAIN)
		return uid != 0;
	if (uid == 1025 && KORAUserIsGuestSupport() == 0)
		return false;
	return uid >= 1024 || uid < 0;
}

}  // namespace kora::account
