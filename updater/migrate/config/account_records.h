// account_records.h - owners of the user and group records the account steps read
// from the library, so that every path frees them.
#pragma once

#include <memory>

#include "kora/group.h"
#include "kora/user.h"

namespace kora::updater {

struct FreeUserRecord {
	void operator()(KORAUSER *user) const noexcept { KORAUserFree(user); }
};
struct FreeGroupRecord {
	void operator()(KORAGROUP *group) const noexcept { KORAGroupFree(group); }
};
using UserRecord = std::unique_ptr<KORAUSER, FreeUserRecord>;
using GroupRecord = std::unique_ptr<KORAGROUP, FreeGroupRecord>;

}  // namespace kora::updater
