// user_name_is_valid.cpp - KORAUserNameIsValid: the user name rule (64 code points).
//
// The names "." and ".." pass the character rule but name directories, not
// accounts: a user's home folder is the homes root joined with the name, so ".."
// would hand /var/services to the new account and "." the homes root itself.
#include <cstring>

#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAUserNameIsValid(const char *szName) {
	if (szName != nullptr && (std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0))
		return 0;
	return kora::account::name_rule_ok(szName, 64) ? 1 : 0;
}
