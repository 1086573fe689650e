// user_lookup.cpp - one lookup's hold of the password lock and the user cache, the
// key of a user name and the listing rule.
#include <syslog.h>

#include <unistd.h>

#include "account/user_lookup.hpp"
#include "core/file_change.hpp"
#include "core/report.hpp"
#include "kora/lock.h"
#include "lock/lock_table.hpp"

namespace kora::account {

UserReading::~UserReading() { (void)close(); }

// The lock, and the cache kept or opened afresh. A cache that must be opened afresh
// may hold part of a change a killed process left: that change is finished or undone
// first, under the writers' locks, and the lock taken again.
Status UserReading::open(dbcache::FileMask reads) {
	for (bool retried = false;; retried = true) {
		if (!acquire_locks(KLIB_LOCK_REQ_PW_SH, KLIB_LOCK_TIMEOUT).ok())
			return Status::Fail(KLIB_ERR_LOCK_TIMEOUT);
		locked_ = true;
		Status st = acquire_user_cache(reads, &hold_);
		if (!st.ok() || !hold_.fresh || retried || !change_left_to_settle())
			return st;
		(void)close();
		(void)settle_left_change();  // a failure is logged; the lookup reads what is there
	}
}

Status UserReading::close() noexcept {
	release_user_cache(&hold_);
	if (!locked_)
		return Status::Ok();
	locked_ = false;
	return release_locks(LOCK_PW);  // KLIB_ERR_UNLOCK with the errno of the release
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
