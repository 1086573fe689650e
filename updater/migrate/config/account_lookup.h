// account_lookup.h - the account steps' questions to the system's password and group
// databases (walked with getpwent_r and getgrent_r, answered from the account files as
// nsswitch.conf asks): whether a name exists, and with which id. A name is compared
// as the library's account caches key it, upper-cased: they hold one account of a
// name whatever its case ("FTP" and "ftp" are one account to every lookup and
// setter), so a name is taken when it is taken in any case, by the first entry that
// holds it. "Absent" is only ever the database's own answer: a walk that fails is a
// failure, never taken for an absent name (that would add a second line of the name).
#pragma once

#include <sys/types.h>

#include <string>

namespace kora::updater {

enum class Lookup {
	kAbsent,  // the database does not hold the name
	kFound,   // it does: id holds its uid or gid
	kFailed,  // the database could not answer: sys_errno says why
};

struct AccountLookup {
	Lookup state = Lookup::kFailed;
	long id = -1;      // the uid or gid when found
	std::string name;   // the name as the account files hold it, when found
	int sys_errno = 0;  // the walk's error when failed
};

// Whether a found account is one a user made: ids up to 1024 are the system's own.
inline bool is_regular_account(const AccountLookup &found) {
	return found.state == Lookup::kFound && found.id > 1024;
}

// Records in the system event log (class 2, level 1) that the regular account
// `old_name` was given the numbered copy `new_name`: `event` 0x11800E02 for a user,
// 0x11800602 for a group. A failed write is logged and does not fail the step.
void log_account_copied(int event, const char *kind, const char *old_name, const char *new_name);

// The first user of the password database named `name` in any case.
AccountLookup find_user(const char *name);
// The first group of the group database named `name` in any case.
AccountLookup find_group(const char *name);

// The largest buffer a walk of the databases grows its entry buffer to (an entry
// beyond it fails with ERANGE).
inline constexpr size_t kMaxAccountEntry = 64u << 20;

}  // namespace kora::updater
