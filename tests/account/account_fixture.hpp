// account_fixture.hpp - the account files of the appliance for the cache tests: a
// small fixture written out in full (a dozen users with root, system accounts, a
// pair sharing a uid and three domain users; groups with a pair sharing a gid above
// 65536), the generated scale fixture (scale_fixture.hpp), and helpers that list
// what the caches hold.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/scale_fixture.hpp"
#include "kora/group.h"
#include "kora/user.h"

namespace kora::test {

// The small fixture's text files, each as the dump writes it back (path, content).
const std::vector<std::pair<std::string, std::string>> &SmallAccountFiles();

// Writes the small fixture: the account files above, the domain lists, smb.conf (a
// member of an Active Directory domain) and /etc/korainfo.conf (the file-sharing
// service runs, code page "enu").
void WriteSmallFixture();

// Every record of a cache file (control keys included), "key=value" a line, in key
// order; keys and values with their NULs shown as "\0". Empty when it cannot be
// opened.
std::vector<std::string> CacheRecords(const std::string &path, bool duplicates);

// Names in /tmp that start with `prefix`.
std::vector<std::string> TmpFilesStartingWith(const std::string &prefix);
// The path of `file` in the build directory of the cache `stem` ("/tmp/<stem>.build.*"),
// "" while there is none.
std::string BuildFilePath(const std::string &stem, const std::string &file);

// The name of a table case, for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
	template <typename T>
	std::string operator()(const testing::TestParamInfo<T> &info) const {
		return info.param.name;
	}
};

// Owners that close or free what the library handed out.
struct CloseUserDb {
	void operator()(KORAUSERDB *db) const noexcept { KORAUserDBClose(db); }
};
struct CloseGroupDb {
	void operator()(KORAGROUPDB *db) const noexcept { KORAGroupDBClose(db); }
};
struct FreeUser {
	void operator()(KORAUSER *user) const noexcept { KORAUserFree(user); }
};
using UserDb = std::unique_ptr<KORAUSERDB, CloseUserDb>;
using GroupDb = std::unique_ptr<KORAGROUPDB, CloseGroupDb>;
using UserRecord = std::unique_ptr<KORAUSER, FreeUser>;

// The record of a user of the default cache; empty when the lookup fails.
UserRecord GetUser(KORAUSERDB *db, const std::string &upper_name);
// Every record of every file of the live user (and group) cache.
std::vector<std::string> UserCacheRecords(const std::string &prefix = "/tmp/.db.user");
std::vector<std::string> GroupCacheRecords(const std::string &prefix = "/tmp/.db.group");
// The lines of a text file.
std::vector<std::string> Lines(const std::string &path);

}  // namespace kora::test
