// mail_users.cpp - configuration step 14 (fMailUsers): the accounts of the mail
// service. Each group and user the service needs and the system lacks gets its
// lines, each added as the first line of its file (a missing file is created
// holding it): the groups postfix, maildrop and dovecot, then the users postfix and
// dovecot, passwd line before shadow line. The first line that cannot be added, or
// a name the databases cannot answer for, ends the step; its failure is logged only.
// The step holds the account locks exclusive throughout (migrate/config/account_locks.h).
#include <cerrno>
#include <cstring>

#include "kora/file.h"
#include "kora/lock.h"
#include "migrate/config/account_locks.h"
#include "migrate/config/account_lookup.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

using kora::updater::AccountLookup;
using kora::updater::Lookup;

struct MailGroup {
	const char *name;
	const char *group_line;
};

struct MailUser {
	const char *name;
	const char *passwd_line;
	const char *shadow_line;
};

const MailGroup kGroups[] = {
	{"postfix", "postfix:x:125:postfix"},
	{"maildrop", "maildrop:x:126:"},
	{"dovecot", "dovecot:x:143:dovecot"},
};

const MailUser kUsers[] = {
	{"postfix", "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin",
	 "postfix:*:10933:0:99999:7:::"},
	{"dovecot", "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin",
	 "dovecot:*:10933:0:99999:7:::"},
};

// `line` as the first line of `file`; a failure names the file.
bool add_first_line(const char *file, const char *line) {
	if (KLIBFileAddLine(file, nullptr, line, 0) > 0)
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
	              "Failed to KLIBFileAddLine in to %s.", file);
	return false;
}

// Whether the account is missing; false with *failed when the database cannot say.
bool is_missing(const AccountLookup &found, const char *kind, const char *name, bool *failed) {
	if (found.state == Lookup::kFailed) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "Failed to look up %s [%s], errno=(%d)[%s]", kind, name, found.sys_errno,
		              strerror(found.sys_errno));
		*failed = true;
	}
	return found.state == Lookup::kAbsent;
}

bool add_mail_accounts() {
	bool failed = false;
	for (const MailGroup &group : kGroups) {
		if (is_missing(kora::updater::find_group(group.name), "group", group.name, &failed) &&
		    !add_first_line("/etc/group", group.group_line))
			return false;
		if (failed)
			return false;
	}
	for (const MailUser &user : kUsers) {
		if (is_missing(kora::updater::find_user(user.name), "user", user.name, &failed) &&
		    !(add_first_line("/etc/passwd", user.passwd_line) &&
		      add_first_line("/etc/shadow", user.shadow_line)))
			return false;
		if (failed)
			return false;
	}
	return true;
}

}  // namespace

int UPDTAddMailUsers(void) {
	kora::updater::AccountLocks locks(KLIB_LOCK_REQ_PW_GR_SMB_EX);
	if (locks.held() && add_mail_accounts())
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource),
	              "Create mailnest users failed.");
	return -1;
}
