// Round trips of the small fixture through the user and group caches: built from
// the text files and dumped back, every file byte for byte; the domain accounts in
// the caches but never in the files; the modes of the cache files and the owner and
// mode the dumped files keep.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "support/appliance.hpp"

namespace {

using namespace kora::test;

TEST(AccountRoundTrip, BuildAndDumpGiveTheFilesBack) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users && groups) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAGroupDBDump(groups.get()), 0) << std::hex << KLIBErrorGet();
	for (const auto &[path, content] : SmallAccountFiles())
		EXPECT_EQ(ReadFile(path), content) << path;
	EXPECT_TRUE(TmpFilesStartingWith(".db.user.build.").empty());
}

TEST(AccountRoundTrip, DomainAccountsLiveInTheCachesOnly) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	UserRecord jdoe = GetUser(users.get(), "CORP\\JDOE");
	ASSERT_TRUE(jdoe);
	EXPECT_STREQ(jdoe->szName, "CORP\\jdoe");
	EXPECT_EQ(jdoe->uid, -1);
	EXPECT_EQ(jdoe->iPrivilege, 3);
	EXPECT_EQ(jdoe->iType, ACCOUNT_TYPE_DOMAIN);
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups);
	EXPECT_EQ(KORAGroupDBCheckExists(groups.get(), "CORP\\ADMINS", 11, nullptr, 0), 1);
}

TEST(AccountRoundTrip, RecordsReadBackAsStored) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	UserRecord alice = GetUser(users.get(), "ALICE");
	ASSERT_TRUE(alice);
	EXPECT_STREQ(alice->szGecos, "Alice: Liddell");  // decoded
	EXPECT_STREQ(alice->szMail, "alice@example.com");
	EXPECT_EQ(alice->uid, 1026);
	EXPECT_EQ(alice->iExpire, -1);
	EXPECT_EQ(alice->fNoChgPasswd, 0);
	UserRecord admin = GetUser(users.get(), "ADMIN");
	ASSERT_TRUE(admin);
	EXPECT_EQ(admin->iPrivilege, 31);
	UserRecord carol = GetUser(users.get(), "CAROL");  // no settings line
	ASSERT_TRUE(carol);
	EXPECT_EQ(carol->iPrivilege, 0);
	EXPECT_STREQ(carol->szMail, "");
}

struct ModeCase {
	const char *path;
	mode_t mode;
};

// Password hashes only to root; the rest readable by everybody.
TEST(AccountRoundTrip, CacheFilesGetTheirModes) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users && groups);
	const ModeCase cases[] = {
	    {"/tmp/.db.user.name.0966", 0644}, {"/tmp/.db.user.uid.0966", 0644},
	    {"/tmp/.db.user.misc.0966", 0644}, {"/tmp/.db.user.shadow.0966", 0600},
	    {"/tmp/.db.user.smb.0966", 0600},  {"/tmp/.db.group.name.0966", 0644},
	    {"/tmp/.db.group.id.0966", 0644},  {"/tmp/.db.group.desc.0966", 0644},
	};
	for (const ModeCase &c : cases) {
		struct stat st;
		ASSERT_EQ(stat(c.path, &st), 0) << c.path;
		EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
	}
}

struct OwnerCase {
	const char *path;
	mode_t before;
	mode_t after;  // others' bits cleared on the files that hold hashes
};

TEST(AccountRoundTrip, DumpedFilesKeepOwnerAndMode) {
	WriteSmallFixture();
	const OwnerCase cases[] = {
	    {"/etc/passwd", 0644, 0644},
	    {"/etc/shadow", 0644, 0640},
	    {"/etc/korauser.conf", 0640, 0640},
	    {"/usr/kora/etc/private/smbpasswd", 0644, 0640},
	    {"/etc/group", 0664, 0664},
	    {"/etc/group_desc", 0604, 0604},
	};
	for (const OwnerCase &c : cases) {
		ASSERT_EQ(chmod(c.path, c.before), 0);
		ASSERT_EQ(chown(c.path, 0, 42), 0);
	}
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users && groups);
	ASSERT_EQ(KORAUserDBDump(users.get()), 0);
	ASSERT_EQ(KORAGroupDBDump(groups.get()), 0);
	for (const OwnerCase &c : cases) {
		struct stat st;
		ASSERT_EQ(stat(c.path, &st), 0);
		EXPECT_EQ(st.st_mode & 07777, c.after) << c.path;
		EXPECT_EQ(st.st_gid, 42u) << c.path;
	}
}

}  // namespace
