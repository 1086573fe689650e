// account_locks.cpp - the account locks of a migration step (see account_locks.h).
#include "migrate/config/account_locks.h"

#include "kora/error.h"
#include "kora/lock.h"
#include "report/log.h"

namespace kora::updater {

AccountLocks::AccountLocks(int request) {
	if (ErrKLIBFileLock(request, KLIB_LOCK_TIMEOUT) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "lock the account files failed. koraerr=[0x%04X]",
		              static_cast<unsigned>(KLIBErrorGet()));
		return;
	}
	mask_ = static_cast<uint32_t>(request) & ~uint32_t{KLIB_LOCK_OP_MASK};
}

AccountLocks::~AccountLocks() {
	if (mask_ != 0 && KLIBFileUnlock(static_cast<int>(mask_)) != 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "unlock the account files failed. koraerr=[0x%04X]",
		              static_cast<unsigned>(KLIBErrorGet()));
}

}  // namespace kora::updater
