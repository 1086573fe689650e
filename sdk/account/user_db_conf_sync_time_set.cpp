// user_db_conf_sync_time_set.cpp - UserDbConfSyncTimeSet: stamps every file of a
// user cache with its text file as it stands now.
#include <cerrno>
#include <syslog.h>

#include "account/account_internal.hpp"
#include "core/export.hpp"

namespace {

using kora::Status;

Status stamp_from_path(KORABDB *file, const char *path) {
	kora::dbcache::FileIdentity id;
	Status st = kora::dbcache::identity_of_text(kora::account::kUserCache, path, &id);
	if (!st.ok()) {
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "stat [%s] failed!! errno=%d/%m", path, st.sys_errno());
		return st;
	}
	st = kora::dbcache::store_stamps(file, id);
	if (!st.ok())
		KORA_LOG_ERR("KORABDbConfSyncTimeSet() failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

extern "C" KORA_EXPORT int UserDbConfSyncTimeSet(KORAUSERDB *pUserDb) {
	if (pUserDb == nullptr || pUserDb->pPWDName == nullptr || pUserDb->pPWDUID == nullptr ||
	    pUserDb->pPWDSMB == nullptr || pUserDb->pPWDKoraser == nullptr || pUserDb->pPWDShadow == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	struct {
		KORABDB *file;
		const char *path;
	} const stamps[] = {{pUserDb->pPWDName, SZF_USER_PASSWD},
	                    {pUserDb->pPWDUID, SZF_USER_PASSWD},
	                    {pUserDb->pPWDShadow, SZF_USER_SHADOW},
	                    {pUserDb->pPWDKoraser, SZF_USER_CONF},
	                    {pUserDb->pPWDSMB, SZF_USER_SMBPASSWD}};
	for (const auto &stamp : stamps)
		if (Status st = stamp_from_path(stamp.file, stamp.path); !st.ok())
			return KORA_FAIL(st);
	return 0;
}
