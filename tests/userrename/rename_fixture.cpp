// rename_fixture.cpp - the user rename tests' helpers (see rename_fixture.hpp).
#include "userrename/rename_fixture.hpp"

#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

#include "kora/error.h"
#include "kora/lock.h"
#include "kora/unicode.h"
#include "kora/user.h"
#include "share/share_fixture.hpp"

namespace kora::test {

RenameMap MakeRenameMap(const Renames &renames) {
	RenameMap map(KLIBSzHashAlloc(512));
	EXPECT_TRUE(map);
	for (const auto &[old_name, new_name] : renames) {
		char key[512];
		EXPECT_GE(KLIBUnicodeUTF8StrUpper(old_name.c_str(), key, sizeof key), 0);
		KLIBSZHASH *hash = map.release();
		EXPECT_GE(KLIBSzHashSetValue(&hash, key, new_name.c_str()), 0);
		map.reset(hash);
	}
	return map;
}

namespace {

void RenameInUserCache(const Renames &renames) {
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	for (const auto &[old_name, new_name] : renames) {
		if (new_name.empty())
			continue;
		char key[512];
		ASSERT_GE(KLIBUnicodeUTF8StrUpper(old_name.c_str(), key, sizeof key), 0);
		UserRecord user = GetUser(users.get(), key);
		ASSERT_TRUE(user) << old_name;
		std::string name = new_name;
		user->szName = name.data();
		ASSERT_EQ(KORAUserDBSet(users.get(), key, static_cast<int>(std::strlen(key)), user.get()), 0)
		    << std::hex << KLIBErrorGet();
	}
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
}

}  // namespace

WalkResults RenameUsers(const Renames &renames) {
	WalkResults results;
	RenameMap map = MakeRenameMap(renames);
	EXPECT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT), 0);
	{
		ShareDb shares(KORAShareDBOpenDefault());
		GroupDb groups(KORAGroupDBOpenDefault());
		EXPECT_TRUE(shares && groups);
		RenameInUserCache(renames);
	}
	results.shares = KORAUserModifySmbConf(map.get());
	results.shares_code = results.shares == 0 ? 0 : KLIBErrorGet();
	results.groups = KORAUserModifyGroup(map.get());
	results.groups_code = results.groups == 0 ? 0 : KLIBErrorGet();
	EXPECT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB), 0);
	return results;
}

unsigned long InodeOf(const std::string &path) {
	struct stat st {};
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return static_cast<unsigned long>(st.st_ino);
}

}  // namespace kora::test
