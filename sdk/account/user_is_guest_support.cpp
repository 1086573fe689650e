// user_is_guest_support.cpp - KORAUserIsGuestSupport: whether the guest account
// (uid 1025) counts as a system account, read once per process.
#include <cstring>

#include "account/account_internal.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"

namespace {

// -1 until the first call; set to 1 before the read, so a failed read means 1.
int g_guest_support = -1;

}  // namespace

extern "C" KORA_EXPORT int KORAUserIsGuestSupport(void) {
	if (g_guest_support >= 0)
		return g_guest_support;
	g_guest_support = 1;
	char value[32];
	int found = 0;
	if (kora::file::get_key_value(SZF_KORA_INFO_DEFAULTS, "guestsupport", value, sizeof value, 0, &found).ok() &&
	    found > 0 && std::strcmp(value, "no") == 0)
		g_guest_support = 0;
	return g_guest_support;
}
