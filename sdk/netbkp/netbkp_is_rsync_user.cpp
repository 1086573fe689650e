// netbkp_is_rsync_user.cpp - KORANetBackupIsRsyncUser: the built-in accounts that
// may use network backup.
#include <strings.h>

#include <initializer_list>

#include "core/export.hpp"
#include "kora/netbkp.h"

extern "C" KORA_EXPORT int KORANetBackupIsRsyncUser(const char *szUser) {
	if (szUser == nullptr)
		return 0;
	for (const char *builtin : {"root", "admin", "rsync"})
		if (strcasecmp(szUser, builtin) == 0)
			return 1;
	return 0;
}
