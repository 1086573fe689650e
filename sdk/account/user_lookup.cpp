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
	int result = 0;
	if (Status st = open_handle(kUserCache, kUserLayout, SZ_USER_DB_PREFIX, &db_, &result); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	if (result == 0) {
		// As the default open: a failed check leaves the handle usable for reading.
		dbcache::CheckStep step{};
		(void)check_handle(kUserCache, kUserLayout, &db_, &result, &step);
	}
	return Status::Ok();
}

Status UserReading::close() noexcept {
	close_handle(kUserLayout, db_);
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
