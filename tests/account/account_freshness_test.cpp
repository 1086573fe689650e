// Freshness of the caches: an edit behind the cache in the same second as its
// stamp (in place, or a file renamed in with the very same time) is seen at the
// next open; a missing or damaged stamp or counter means a rebuild; a writer never
// goes on while the cache does not mirror the text files; a missing
// /etc/korauser.conf is reported, never created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "support/appliance.hpp"

namespace {

using namespace kora::test;

constexpr char kNewHash[] = "$1$zyxwvuts$9876543210zyxwvutsrqpo";

// Gives `path` the modification time `st` recorded (seconds and nanoseconds).
void SetTime(const std::string &path, const struct timespec &mtime) {
	struct timespec times[2] = {mtime, mtime};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec MTime(const std::string &path) {
	struct stat st;
	EXPECT_EQ(stat(path.c_str(), &st), 0);
	return st.st_mtim;
}

// bob's hash replaced by one of the same length, so the size stays.
std::string ShadowWithNewHash() {
	std::string text = ReadFile("/etc/shadow");
	size_t bob = text.find("bob:");
	text.replace(bob + 4, std::string(kNewHash).size(), kNewHash);
	return text;
}

struct EditCase {
	const char *name;
	std::function<void()> edit;
};

// Edits that keep the size and the second of the modification time.
const EditCase kSameSecondEdits[] = {
    {"InPlaceOtherNanoseconds",
     [] {
	     struct timespec before = MTime("/etc/shadow");
	     WriteFile("/etc/shadow", ShadowWithNewHash(), 0600);
	     before.tv_nsec = (before.tv_nsec + 1) % 1000000000;
	     SetTime("/etc/shadow", before);
     }},
    {"RenamedInWithTheSameTime",
     [] {
	     struct timespec before = MTime("/etc/shadow");
	     WriteFile("/etc/shadow.new", ShadowWithNewHash(), 0600);
	     SetTime("/etc/shadow.new", before);
	     ASSERT_EQ(rename("/etc/shadow.new", "/etc/shadow"), 0);
     }},
};

void PrintTo(const EditCase &c, std::ostream *out) { *out << c.name; }

class SameSecondEdit : public testing::TestWithParam<EditCase> {};

TEST_P(SameSecondEdit, IsSeenAtTheNextOpen) {
	WriteSmallFixture();
	UserDb(KORAUserDBOpenDefault()).reset();
	GetParam().edit();
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	UserRecord bob = GetUser(users.get(), "BOB");
	ASSERT_TRUE(bob);
	EXPECT_STREQ(bob->szPasswd, kNewHash);
}

INSTANTIATE_TEST_SUITE_P(Edits, SameSecondEdit, testing::ValuesIn(kSameSecondEdits),
                         CaseName());

// A handle opened before an edit: every writer refuses, nothing is written.
TEST(AccountFreshness, WritersRefuseACacheEditedBehind) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users && groups);
	const std::string passwd = ReadFile("/etc/passwd") + "zed:x:1040:100::/home/zed:/bin/sh\n";
	WriteFile("/etc/passwd", passwd);
	const std::string group = ReadFile("/etc/group") + "late:x:65590:\n";
	WriteFile("/etc/group", group);
	UserRecord bob = GetUser(users.get(), "BOB");
	ASSERT_TRUE(bob);
	EXPECT_EQ(KORAUserDBSet(users.get(), "BOB", 3, bob.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_BDB_ERR_STALE);
	EXPECT_EQ(KORAUserDBDelete(users.get(), "BOB"), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_BDB_ERR_STALE);
	EXPECT_EQ(KORAUserDBDump(users.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_BDB_ERR_STALE);
	EXPECT_EQ(KORAGroupDBDump(groups.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_BDB_ERR_STALE);
	EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
	EXPECT_EQ(ReadFile("/etc/group"), group);
	// The next open rebuilds and sees the new user.
	UserDb fresh(KORAUserDBOpenDefault());
	EXPECT_EQ(KORAUserDBCheckExists(fresh.get(), "ZED", 3, nullptr, 0), 1);
}

// /etc/korauser.conf is missing on older systems (the update writes it): the cache
// is built with it read as empty, the writers go on, and the dump creates it.
TEST(AccountFreshness, MissingUserSettingsFileReadsAsEmpty) {
	for (bool cache_first : {true, false}) {
		WriteSmallFixture();
		if (cache_first)
			UserDb(KORAUserDBOpenDefault()).reset();
		ASSERT_EQ(unlink("/etc/korauser.conf"), 0);
		UserDb users(KORAUserDBOpenDefault());
		ASSERT_TRUE(users) << std::hex << KLIBErrorGet();
		KORAUSERDB *handle = users.get();
		EXPECT_GE(KORAUserDBCheckAndRebuild(&handle), 0) << std::hex << KLIBErrorGet();
		users.release();
		users.reset(handle);
		EXPECT_EQ(KORAUserDBCheckAndRebuild(&handle), 0) << "current once built";
		UserRecord alice = GetUser(users.get(), "ALICE");
		ASSERT_TRUE(alice);
		EXPECT_EQ(alice->iPrivilege, 0);
		EXPECT_STREQ(alice->szMail, "");
		alice->szMail = const_cast<char *>("alice@example.com");
		ASSERT_EQ(KORAUserDBSet(users.get(), "ALICE", 5, alice.get()), 0) << std::hex << KLIBErrorGet();
		ASSERT_EQ(KORAUserDBDump(users.get()), 0) << std::hex << KLIBErrorGet();
		const std::vector<std::string> conf = Lines("/etc/korauser.conf");
		ASSERT_FALSE(conf.empty());
		EXPECT_TRUE(conf[0].starts_with("#$_@UID__INDEX@_$")) << conf[0];
		EXPECT_NE(std::find(conf.begin(), conf.end(), "alice:0:alice@example.com"), conf.end());
		struct stat st {};
		ASSERT_EQ(stat("/etc/korauser.conf", &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0644u);
		EXPECT_EQ(KORAUserDBCheckAndRebuild(&handle), 0) << "stamped with the file it wrote";
	}
}

struct DamageCase {
	const char *name;
	const char *file;
	const char *key;  // removed from the file
	int key_length;
	bool duplicates;
};

// A cache whose stamp or counter is gone is no complete build: it is rebuilt.
const DamageCase kDamages[] = {
    {"SyncTimeOfTheNameFile", "/tmp/.db.user.name.0966", "#KORA@SYNC@TIME", 15, false},
    {"SyncTimeOfTheUidIndex", "/tmp/.db.user.uid.0966", "#KORA@SYNC@TIME", 15, true},
    {"IdentityOfTheShadowFile", "/tmp/.db.user.shadow.0966", "#KORA@SYNC@STAT", 15, false},
    {"UidCounter", "/tmp/.db.user.uid.0966", "#CURRENT_UID", 12, true},
    {"DeprecationMark", "/tmp/.db.user.smb.0966", "#KORA@DEPRECATED", 17, false},
};

void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.name; }

class DamagedCache : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCache, IsRebuilt) {
	const DamageCase &c = GetParam();
	WriteSmallFixture();
	UserDb(KORAUserDBOpenDefault()).reset();
	const std::vector<std::string> built = UserCacheRecords();
	KORABDB *db = KORABDbOpen(c.file, O_RDWR, c.duplicates ? KORA_BDB_DUPLICATES : 0);
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(KORABDbDelete(db, c.key, c.key_length), 0);
	KORABDbClose(db);
	ClearSyslog();
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	EXPECT_EQ(UserCacheRecords(), built);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCache, testing::ValuesIn(kDamages),
                         CaseName());

TEST(AccountFreshness, ReplacedHandleIsReopened) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	WriteFile("/etc/passwd", ReadFile("/etc/passwd") + "zed:x:1040:100::/home/zed:/bin/sh\n");
	UserDb(KORAUserDBOpenDefault()).reset();  // another holder rebuilds
	KORAUSERDB *handle = users.release();
	EXPECT_EQ(KORAUserDBCheckAndRebuild(&handle), 1);
	users.reset(handle);
	EXPECT_EQ(KORAUserDBCheckExists(users.get(), "ZED", 3, nullptr, 0), 1);
	EXPECT_EQ(KORAUserDBCheckAndRebuild(&handle), 0);
}

}  // namespace
