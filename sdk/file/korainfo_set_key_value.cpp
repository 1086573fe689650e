// korainfo_set_key_value.cpp - KORAINFOSetKeyValue: the locked setter of the main
// settings file /etc/korainfo.conf, for processes that share it.
#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/file.h"
#include "kora/lock.h"

extern "C" KORA_EXPORT int KORAINFOSetKeyValue(const char *szKey, const char *szValue) {
	if (szKey == nullptr || szValue == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	if (ErrKLIBFileLock(KLIB_LOCK_REQ_KORAINFO_EX, KLIB_LOCK_TIMEOUT) != 0)
		return -1;  // the lock's code stays
	int set = KLIBFileSetKeyValue(SZF_KORA_INFO, szKey, szValue, SZ_KORA_INFO_FORMAT);
	// The lock is released on both outcomes.
	int released = KLIBFileUnlock(LOCK_KORAINFO);
	return (set < 0 || released != 0) ? -1 : 0;
}
