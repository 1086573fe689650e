// lock_table.hpp - the process-wide table of lock files shared by the lock
// operations (internal to the lock area and its tests).
#pragma once

#include "kora/lock.h"

namespace kora {

// The table in its fixed order, ended by an entry with mask 0 and an empty path.
// Per process, unguarded: the system has no threads.
KLIBLOCKENTRY *lock_table() noexcept;

// The directory of the lock files, without the trailing slash (so lstat sees a
// symbolic link planted there instead of following it).
inline constexpr const char kLockDir[] = "/tmp/lock";

}  // namespace kora
