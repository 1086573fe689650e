// rename_fixture.hpp - what the user rename tests share: a rename map, and a rename
// run the way the user setter runs it (caches opened, users renamed in the user
// cache and files, then both walks), all under the account locks.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kora/hash.h"

namespace kora::test {

struct FreeHash {
	void operator()(KLIBSZHASH *hash) const noexcept { KLIBSzHashFree(hash); }
};
using RenameMap = std::unique_ptr<KLIBSZHASH, FreeHash>;

// Old name (any case) -> new name; "" removes.
using Renames = std::vector<std::pair<std::string, std::string>>;

// The map of `renames`, keys upper-cased.
RenameMap MakeRenameMap(const Renames &renames);

// What each walk returned, with the error code after a failure (0 otherwise).
struct WalkResults {
	int shares = 0, shares_code = 0;
	int groups = 0, groups_code = 0;
};

// Under LOCK_PW, LOCK_GR and LOCK_SMB exclusive: the share and group caches opened
// (built with the old names when they must be), each user with a non-empty new name
// renamed in the user cache and the user files written, then KORAUserModifySmbConf
// and KORAUserModifyGroup run with the map. A step before the walks that fails is a
// test failure.
WalkResults RenameUsers(const Renames &renames);

// The inode of a file: a rewrite through a temporary file changes it.
unsigned long InodeOf(const std::string &path);

}  // namespace kora::test
