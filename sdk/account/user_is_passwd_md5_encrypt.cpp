// user_is_passwd_md5_encrypt.cpp - KORAUserIsPasswdMD5Encrypt: whether a password
// field holds an MD5-crypt hash rather than a plain text.
#include <cstring>

#include "account/account_internal.hpp"
#include "core/export.hpp"

// The hash kind is its prefix: "$1$" inside another kind's text ("$6$...") or
// behind a lock mark ("!$1$...") is no MD5-crypt hash to take a salt from.
bool kora::account::is_md5_hash(const char *password) noexcept {
	return std::strncmp(password, "$1$", 3) == 0 && std::strlen(password) > 12;
}

extern "C" KORA_EXPORT int KORAUserIsPasswdMD5Encrypt(const char *szPasswd) {
	if (szPasswd == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return 0;
	}
	return kora::account::is_md5_hash(szPasswd) ? 1 : 0;
}
