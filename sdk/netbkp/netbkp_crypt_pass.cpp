// netbkp_crypt_pass.cpp - KORANetBkpCryptPass: the one-way form of a password that
// the account code stores as part of a user's network-backup secret.
#include <crypt.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "core/export.hpp"
#include "core/status.hpp"
#include "kora/netbkp.h"
#include "netbkp/netbkp_internal.hpp"

kora::Status kora::netbkp::crypt_pass(const char *password, char *buf, int size) noexcept {
	std::memset(buf, 0, static_cast<size_t>(size));
	// A failing crypt may also answer with a failure token ("*0", "*1") instead of
	// NULL: never store that as a password's form.
	const char *form = crypt(password, NETBKP_CRYPT_SALT);
	if (form == nullptr || form[0] == '*') {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(KORA_SOURCE_FILE), "crypt() failed!!");
		return Status::Fail(KLIB_ERR_SYSTEM);
	}
	std::snprintf(buf, static_cast<size_t>(size), "%s", form);
	return Status::Ok();
}

extern "C" KORA_EXPORT int KORANetBkpCryptPass(const char *szPass, char *szBuf, int cbBuf) {
	if (szPass == nullptr || szBuf == nullptr || cbBuf < 0)
		return -1;
	if (kora::Status st = kora::netbkp::crypt_pass(szPass, szBuf, cbBuf); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
