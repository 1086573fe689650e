// user_name_kind.cpp - KORAUserNameKind: a local or a domain account name.
#include "account/account_internal.hpp"
#include "core/export.hpp"

extern "C" KORA_EXPORT int KORAUserNameKind(const char *szName) {
	return kora::account::account_kind(szName);
}
