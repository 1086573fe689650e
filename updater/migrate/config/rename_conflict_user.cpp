// rename_conflict_user.cpp - UPDTRenameConflictUser: a regular account (uid above
// 1024) that holds a name a system account needs, in any case, gets a numbered copy
// of its own: "<name><i>" for the first i from 1 to 127 no account holds in any case,
// created through the user setter with the old account's description, expiry,
// password hash and file-sharing hashes. The old account stays as it was.
//
// The hashes go only onto an account this call created: when the creation fails,
// an account of the numbered name that the setter refused (one of another case, or
// left behind in the cache) must not receive the old account's passwords, so the
// call fails without setting any.
#include <cstdio>

#include "kora/error.h"
#include "migrate/config/account_lookup.h"
#include "migrate/config/account_records.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

using kora::updater::AccountLookup;
using kora::updater::Lookup;
using kora::updater::UserRecord;

constexpr int kLastNumber = 127;
constexpr int kUserEvent = 0x11800E02;

// Logs a lookup the password database could not answer.
void log_lookup_failure(const char *name, const AccountLookup &found) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
	              "Failed to look up user [%s], errno=(%d)", name, found.sys_errno);
}

// The first "<name><i>" (i = 1..127) the password database does not hold in any case, in
// `out` (64 bytes). true when found; false when all are taken (no message) or a
// lookup failed (logged).
bool find_free_name(const char *name, char (&out)[64]) {
	for (int i = 1; i <= kLastNumber; ++i) {
		if (snprintf(out, sizeof(out), "%s%d", name, i) >= static_cast<int>(sizeof(out)))
			return false;
		AccountLookup found = kora::updater::find_user(out);
		if (found.state == Lookup::kAbsent)
			return true;
		if (found.state == Lookup::kFailed) {
			log_lookup_failure(out, found);
			return false;
		}
	}
	return false;
}

// The request that creates `new_name` from `old`: no password (the hashes follow),
// a free uid, group 100, the old description and expiry. Home and shell are left
// to the setter's defaults (the home folder of the new name), never stored empty.
// Empty when it cannot be built.
UserRecord new_account_request(const KORAUSER &old, const char *new_name) {
	KORAUSER *request = nullptr;
	if (KORAUserAlloc(&request, new_name, nullptr, -1, 100, old.szGecos, nullptr, nullptr,
	                  old.iExpire, 0, nullptr, 0) < 0)
		return UserRecord();
	return UserRecord(request);
}

// Creates the numbered copy of `old` and gives it the old hashes. 0 or -1 (logged).
int copy_account(const KORAUSER &old, const char *name, const char *new_name, const char *lm,
                 const char *nt) {
	UserRecord request = new_account_request(old, new_name);
	if (!request) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KORAUserSet() user [%s], koraerr=[0x%04X]", new_name,
		              KLIBErrorGet());
		return -1;
	}
	if (KORAUserSet(nullptr, request.get()) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KORAUserSet() user [%s], koraerr=[0x%04X]", new_name,
		              KLIBErrorGet());
		return -1;
	}
	kora::updater::log_account_copied(kUserEvent, "user", name, new_name);
	KORAUSER *users[] = {request.get()};
	const char *hashes[] = {old.szPasswd};
	const char *lms[] = {lm};
	const char *nts[] = {nt};
	if (KORAUserSetPasswd(users, hashes, lms, nts, 1) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KORAUserSetPasswd() user [%s].", name);
		return -1;
	}
	return 0;
}

}  // namespace

int UPDTRenameConflictUser(const char *szName) {
	AccountLookup found = kora::updater::find_user(szName);
	if (found.state == Lookup::kFailed) {
		log_lookup_failure(szName, found);
		return -1;
	}
	if (!kora::updater::is_regular_account(found))
		return 0;
	char new_name[64];
	if (!find_free_name(szName, new_name))
		return -1;
	const char *held = found.name.c_str();  // the name as the account files hold it
	KORAUSER *old_raw = nullptr;
	int got = KORAUserGet(held, &old_raw);
	UserRecord old(old_raw);
	if (got < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KORAUserGet() user [%s].", szName);
		return -1;
	}
	char lm[33] = "";
	char nt[33] = "";
	if (KORAUserGetSmbPasswd(held, lm, sizeof(lm), nt, sizeof(nt)) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KORAUserGetSmbPasswd() user [%s].", szName);
		return -1;
	}
	return copy_account(*old, held, new_name, lm, nt);
}
