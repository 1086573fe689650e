// netbkp_is_rsync_user.cpp - KORANetBackupIsRsyncUser: the built-in accounts that
// may use network backup.
#include <strings.h>

#include <initializer_list>

#include "core/export.hpp"
#include "kora/netbkp.h"
#include "netbkp/netbkp_internal.hpp"

bool kora::netbkp::is_rsync_user(const char *name) noexcept {
	for (const char *builtin : {"root", "admin", "rsync"})
		if (strcasecmp(name, builtin) == 0)
			return true;
	return false;
}

extern "C" KORA_EXPORT int KORANetBackupIsRsyncUser(const char *szUser) {
	return szUser != nullptr && kora::netbkp::is_rsync_user(szUser) ? 1 : 0;
}
