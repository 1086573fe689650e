// ftp_accounts.cpp - configuration step 3 (fFtpAccounts): the "ftp" and "anonymous"
// system accounts of the FTP service. A regular group "ftp" (gid above 1024) gets a
// numbered copy "ftp<i>" with its gid and members, and regular users "ftp" and
// "anonymous" get numbered copies (UPDTRenameConflictUser); the originals keep their
// names, so the system lines of a name still held (in any case: the account caches
// hold one account of a name whatever its case) are not added. Then the missing
// system lines go in, each as the first line of its file: the group ftp, the
// anonymous user (passwd, then shadow), the ftp user (passwd, then shadow).
//
// The step holds the account locks exclusive throughout (migrate/config/account_locks.h).
// Any failure ends the step and counts: the migration then fails and the run rolls
// the flash back. A name the databases cannot answer for is such a failure, never
// taken for an absent one (that would add a second account of the name).
#include <cstdio>

#include "kora/error.h"
#include "kora/file.h"
#include "kora/group.h"
#include "kora/lock.h"
#include "migrate/config/account_locks.h"
#include "migrate/config/account_lookup.h"
#include "migrate/config/account_records.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

using kora::updater::AccountLookup;
using kora::updater::GroupRecord;
using kora::updater::Lookup;

constexpr int kLastGroupNumber = 63;
constexpr int kGroupEvent = 0x11800602;

struct SystemUser {
	const char *name;
	const char *passwd_line;
	const char *shadow_line;
};

constexpr const char *kFtpGroupLine = "ftp:x:21:nobody,ftp,nobody";
// In the order they are added: each goes on top, so ftp ends above anonymous.
constexpr SystemUser kUsers[] = {
	{"anonymous", "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin",
	 "anonymous:*:10933:0:99999:7:::"},
	{"ftp", "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin", "ftp:*:10933:0:99999:7:::"},
};

// Logs a lookup the databases could not answer.
void log_lookup_failure(const char *kind, const char *name, const AccountLookup &found) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
	              "Failed to look up %s [%s], errno=(%d)", kind, name, found.sys_errno);
}

// The first "ftp<i>" (i = 1..63) the group database does not hold in any case, in `out`.
// true when found; false when all are taken or a lookup failed (logged).
bool find_free_group_name(char (&out)[8]) {
	for (int i = 1; i <= kLastGroupNumber; ++i) {
		snprintf(out, sizeof(out), "ftp%d", i);
		AccountLookup found = kora::updater::find_group(out);
		if (found.state == Lookup::kAbsent)
			return true;
		if (found.state == Lookup::kFailed) {
			log_lookup_failure("group", out, found);
			return false;
		}
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
	              "No free name for a copy of group [ftp].");
	return false;
}

// A regular group "ftp" gets a numbered copy with its gid and members. A copy the
// group setter refuses is passed over. false when the step must fail.
bool copy_regular_ftp_group() {
	AccountLookup found = kora::updater::find_group("ftp");
	if (found.state == Lookup::kFailed) {
		log_lookup_failure("group", "ftp", found);
		return false;
	}
	if (!kora::updater::is_regular_account(found))
		return true;
	char new_name[8];
	if (!find_free_group_name(new_name))
		return false;
	KORAGROUP *raw = nullptr;
	int got = KORAGroupGet(found.name.c_str(), &raw);
	GroupRecord group(raw);
	if (got < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KORAGroupGet() group [ftp].");
		return false;
	}
	group->szName = new_name;
	if (KORAGroupSet(nullptr, group.get()) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KORAGroupSet() group [%s], koraerr=[0x%04X]", new_name,
		              KLIBErrorGet());
		return true;
	}
	kora::updater::log_account_copied(kGroupEvent, "group", found.name.c_str(), new_name);
	return true;
}

// `line` as the first line of `file`; a missing file is created holding it.
bool add_first_line(const char *file, const char *line) {
	return KLIBFileAddLine(file, nullptr, line, 0) > 0;
}

// Whether the account is missing; false with *failed when the database cannot say.
bool is_missing(const AccountLookup &found, const char *kind, const char *name, bool *failed) {
	if (found.state == Lookup::kFailed) {
		log_lookup_failure(kind, name, found);
		*failed = true;
	}
	return found.state == Lookup::kAbsent;
}

// The system user's lines when the account is missing. false when the step must fail.
bool add_system_user(const SystemUser &user) {
	bool failed = false;
	if (!is_missing(kora::updater::find_user(user.name), "user", user.name, &failed))
		return !failed;
	if (!add_first_line("/etc/passwd", user.passwd_line))
		return false;
	if (!add_first_line("/etc/shadow", user.shadow_line)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to KLIBFileAddLine in to /etc/shadow.");
		return false;
	}
	return true;
}

bool add_ftp_accounts() {
	if (!copy_regular_ftp_group())
		return false;
	if (UPDTRenameConflictUser("ftp") < 0 || UPDTRenameConflictUser("anonymous") < 0)
		return false;
	bool failed = false;
	if (is_missing(kora::updater::find_group("ftp"), "group", "ftp", &failed) &&
	    !add_first_line("/etc/group", kFtpGroupLine))
		return false;
	if (failed)
		return false;
	for (const SystemUser &user : kUsers)
		if (!add_system_user(user))
			return false;
	return true;
}

}  // namespace

int UPDTAddFtpAccounts(void) {
	kora::updater::AccountLocks locks(KLIB_LOCK_REQ_PW_GR_SMB_EX);
	return locks.held() && add_ftp_accounts() ? 0 : -1;
}
