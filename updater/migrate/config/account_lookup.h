// account_lookup.h - the account steps' questions to the system's password and group
// databases (getpwnam_r and getgrnam_r, answered from the account files as
// nsswitch.conf asks): whether a name exists, and with which id. "Absent" is only
// ever the database's own answer: a lookup that fails is a failure, never taken for
// an absent name (that would add a second line of the name).
#pragma once

#include <sys/types.h>

namespace kora::updater {

enum class Lookup {
	kAbsent,  // the database does not hold the name
	kFound,   // it does: id holds its uid or gid
	kFailed,  // the database could not answer: sys_errno says why
};

struct AccountLookup {
	Lookup state = Lookup::kFailed;
	long id = -1;       // the uid or gid when found
	int sys_errno = 0;  // the lookup's error when failed
};

// Whether a found account is one a user made: ids up to 1024 are the system's own.
inline bool is_regular_account(const AccountLookup &found) {
	return found.state == Lookup::kFound && found.id > 1024;
}

// Records in the system event log (class 2, level 1) that the regular account
// `old_name` was given the numbered copy `new_name`: `event` 0x11800E02 for a user,
// 0x11800602 for a group. A failed write is logged and does not fail the step.
void log_account_copied(int event, const char *kind, const char *old_name, const char *new_name);

// The user `name` in the password database.
AccountLookup find_user(const char *name);
// The group `name` in the group database.
AccountLookup find_group(const char *name);

// The largest buffer a lookup or walk of the databases grows its entry buffer to
// (an entry beyond it fails with ERANGE).
inline constexpr size_t kMaxAccountEntry = 64u << 20;

}  // namespace kora::updater
