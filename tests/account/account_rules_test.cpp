// The small rules of the accounts: the name rules, the salt alphabet, the MD5-crypt
// test and hash, the file-sharing line's last-change field, the record builders,
// the unpackers and the valid-user filter.
#include <shadow.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "account/account_internal.hpp"
#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "support/appliance.hpp"
#include "support/old_kernel.hpp"

namespace {

using namespace kora::test;

struct NameCase {
	const char *name;
	int user;   // KORAUserNameIsValid
	int group;  // KORAGroupNameIsValid
};

const NameCase kNames[] = {
    {"alice", 1, 1},
    {"Mary Ann.o-k_2", 1, 1},
    {"-alice", 0, 0},
    {" alice", 0, 0},
    {"alice ", 0, 0},
    {"al@ice", 0, 0},
    {"al/ice", 0, 0},
    {"a:b", 0, 0},
    {"", 0, 0},
    {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", 1, 1},  // Cyrillic
    {"abcdefghijklmno", 1, 1},                   // 15 code points
    {"abcdefghijklmnop", 1, 0},                  // 16
    {".", 0, 1},                                 // a directory, not a user
    {"..", 0, 1},
    {"...", 1, 1},
    {".alice", 1, 1},
};

TEST(AccountRules, NameRules) {
	for (const NameCase &c : kNames) {
		EXPECT_EQ(KORAUserNameIsValid(c.name), c.user) << c.name;
		EXPECT_EQ(KORAGroupNameIsValid(c.name), c.group) << c.name;
	}
	EXPECT_EQ(KORAUserNameIsValid(std::string(64, 'a').c_str()), 1);
	EXPECT_EQ(KORAUserNameIsValid(std::string(65, 'a').c_str()), 0);
	EXPECT_EQ(KORAUserNameIsValid(nullptr), 0);
}

TEST(AccountRules, SaltCharacters) {
	const std::pair<int, char> cases[] = {{0, '0'},  {9, '9'},  {10, 'A'}, {35, 'Z'}, {36, 'a'},
	                                      {61, 'z'}, {62, '.'}, {63, '/'}, {64, '0'}, {-1, '1'}};
	for (const auto &[n, c] : cases)
		EXPECT_EQ(SDKISaltChar(n), c) << n;
}

TEST(AccountRules, Md5CryptTestAndHash) {
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt("$1$123456789"), 0);
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt("$1$1234567890"), 1);
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt("xx$1$1234567890"), 0);  // the prefix names the kind
	EXPECT_EQ(KORAUserIsPasswdMD5Encrypt(nullptr), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	// The old hash's salt is reused: hashing the same text again gives the same hash.
	std::string first = SzSDKIWrapMD5Encrypt("secret", "");
	ASSERT_TRUE(first.starts_with("$1$"));
	EXPECT_EQ(std::string(SzSDKIWrapMD5Encrypt("secret", first.c_str())), first);
	EXPECT_EQ(std::string(SzSDKIWrapMD5Encrypt("secret", "saltsalt")).substr(0, 12), "$1$saltsalt$");
}

// Where the kernel has no getrandom, a fresh salt comes all the same: two hashes of
// one password differ, and each is the password's.
TEST(AccountRules, Md5HashGetsAFreshSaltWithoutGetrandom) {
	const int result = RunOnOldKernel(OldKernel::kNoGetrandom, [] {
		std::string hashes[2];
		for (std::string &hash : hashes) {
			const char *made = SzSDKIWrapMD5Encrypt("secret", "");
			if (made == nullptr)
				return 1;
			hash = made;
			// "$1$", eight salt characters, "$", 22
			if (hash.size() != 34 || !hash.starts_with("$1$") || hash[11] != '$')
				return 2;
			const char *again = SzSDKIWrapMD5Encrypt("secret", hash.c_str());
			if (again == nullptr || hash != again)
				return 3;
		}
		return hashes[0] != hashes[1] ? 0 : 4;
	});
	EXPECT_EQ(result, 0) << "1: no hash, 2: not an MD5 hash with a full salt, 3: not the password's, 4: one salt twice\n"
	                     << ReadFile("/sandbox/syslog");
}

TEST(AccountRules, FileSharingLineCarriesTheLastChange) {
	EXPECT_EQ(kora::account::smbpasswd_line("alice", 1026, "AAD3B435B51404EEAAD3B435B51404EE",
	                                        "8846F7EAEE8FB117AD06BDD830B7586C", 1600000000),
	          "alice:1026:AAD3B435B51404EEAAD3B435B51404EE:8846F7EAEE8FB117AD06BDD830B7586C:[U          ]:"
	          "LCT-5F5E1000:");
}

TEST(AccountRules, RecordBuilders) {
	KORAGROUP *group = nullptr;
	char *members[] = {const_cast<char *>("alice"), const_cast<char *>("nobody"), const_cast<char *>(""),
	                   const_cast<char *>("bob"), nullptr};
	ASSERT_EQ(KORAGroupAlloc2(&group, "staff", 65536, members), 0);
	ASSERT_NE(group->rgszMember[0], nullptr);
	EXPECT_STREQ(group->rgszMember[0], "alice");
	EXPECT_STREQ(group->rgszMember[1], "bob");
	EXPECT_EQ(group->rgszMember[2], nullptr);
	char *inside[] = {group->rgszMember[0], nullptr};  // a string of the block being refilled
	EXPECT_EQ(KORAGroupAlloc2(&group, "staff", 65536, inside), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	KORAGroupFree(group);

	KORAUSER *user = nullptr;
	ASSERT_EQ(KORAUserAlloc(&user, "CORP\\jdoe", "", -1, -1, nullptr, nullptr, nullptr, -1, 0, nullptr, 3), 0);
	EXPECT_EQ(user->iType, ACCOUNT_TYPE_DOMAIN);
	EXPECT_STREQ(user->szMail, "");
	EXPECT_EQ(KORAUserAlloc(&user, user->szName, "", 1, 1, nullptr, nullptr, nullptr, -1, 0, nullptr, 0), -1);
	KORAUserFree(user);
}

TEST(AccountRules, Unpackers) {
	void *data = nullptr;
	int size = 0;
	ASSERT_EQ(UserDBShadowUnpack("bob:$1$x:18000:::7:::", &data, &size), 0);
	auto *sp = static_cast<struct spwd *>(data);
	EXPECT_EQ(sp->sp_min, -1);
	EXPECT_EQ(sp->sp_max, -1);
	EXPECT_EQ(sp->sp_warn, 7);
	EXPECT_EQ(UserDBPasswdUnpack("bob:x:1:2:3:4", &data, &size), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	ASSERT_EQ(UserDBPasswdUnpack("bob:x:1027:100:Bob:/home/bob:/bin/sh", &data, &size), 0);
	EXPECT_EQ(static_cast<struct passwd *>(data)->pw_uid, 1027u);
	free(data);
}

// The Part's example of the filter: nobody, a repeat in another case, a group in
// another case than stored, and a name with no account.
TEST(AccountRules, ValidUserFilter) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users && groups);
	void *out = nullptr;
	int size = 0;
	ASSERT_EQ(KORAUserGetValidUserList2("nobody,Alice,ALICE,@STAFF,ghost", &out, &size, groups.get(), users.get()), 0);
	EXPECT_STREQ(static_cast<char *>(out), "alice,@staff");
	EXPECT_EQ(KORAUserGetValidUserList2("alice,@staff", &out, &size, nullptr, users.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	char *names[] = {const_cast<char *>("BOB"), const_cast<char *>("nobody"), nullptr};
	ASSERT_EQ(KORAUserGetValidUserList(names, &out, &size), 0);
	EXPECT_STREQ(static_cast<char *>(out), "bob");
	free(out);
}

TEST(AccountRules, ExistenceTest) {
	WriteSmallFixture();
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users);
	char name[8];
	EXPECT_EQ(KORAUserDBCheckExists(users.get(), "CAROL", 5, nullptr, 0), 1);
	EXPECT_EQ(KORAUserDBCheckExists(users.get(), "CAROL", 5, name, sizeof name), 1);
	EXPECT_STREQ(name, "carol");
	EXPECT_EQ(KORAUserDBCheckExists(users.get(), "CAROL", 5, name, 4), 0);
	EXPECT_EQ(KORAUserDBCheckExists(users.get(), "GHOST", 5, nullptr, 0), 0);
	EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_NOT_FOUND);
}

}  // namespace
