// account_locks.h - the account locks a migration step holds while it writes the
// account files or smb.conf behind the caches, as every writer of them does: no
// setter writes meanwhile, and a change of those files that a killed process left
// half made is finished or undone before the step reads them (taking the locks does
// it, lock/lock_table.hpp), so the step never writes over a change in flight.
#pragma once

#include <cstdint>

namespace kora::updater {

class AccountLocks {
 public:
	// Takes `request` (an exclusive request of kora/lock.h); a failure is logged.
	explicit AccountLocks(int request);
	AccountLocks(const AccountLocks &) = delete;
	AccountLocks &operator=(const AccountLocks &) = delete;
	// Releases them; a failure is logged.
	~AccountLocks();
	bool held() const { return mask_ != 0; }

 private:
	uint32_t mask_ = 0;
};

}  // namespace kora::updater
