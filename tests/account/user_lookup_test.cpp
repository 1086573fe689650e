// Tests of the user lookups and lists on the small fixture: by name in any case and
// with a domain name, the file-sharing texts and their buffer sizes, by uid on the
// pair sharing a uid, the listing rule with the guest switch, the local-user nodes,
// and the free uid (never a system account).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/user.h"
#include "support/appliance.hpp"

namespace {

using kora::test::UserRecord;

// ---- Lookups ------------------------------------------------------------------------

struct LookupCase {
	const char *name;
	const char *user;   // the name asked for (NULL: none)
	int result;
	const char *stored; // the record's name (result 0)
	int uid;
	int code;           // result -1
};

const LookupCase kLookupCases[] = {
    {"LowerCase", "alice", 0, "alice", 1026, 0},
    {"UpperCase", "ALICE", 0, "alice", 1026, 0},
    {"MixedCase", "aLiCe", 0, "alice", 1026, 0},
    {"DomainName", "CORP\\jdoe", 0, "CORP\\jdoe", -1, 0},
    {"DomainNameOtherCase", "corp\\JDOE", 0, "CORP\\jdoe", -1, 0},
    {"Root", "root", 0, "root", 0, 0},
    {"Unknown", "nobody-here", -1, nullptr, 0, KORA_USER_ERR_NOT_FOUND},
    {"NullName", nullptr, -1, nullptr, 0, KLIB_ERR_BAD_PARAMETER},
};

void PrintTo(const LookupCase &c, std::ostream *out) { *out << c.name; }

class UserGet : public testing::TestWithParam<LookupCase> {};

TEST_P(UserGet, ByName) {
	const LookupCase &c = GetParam();
	kora::test::WriteSmallFixture();
	KORAUSER *user = nullptr;
	// The record is handed to UserRecord owned before any early return, so the failing cases,
	// which end at the return below, are covered too.
	ASSERT_EQ(KORAUserGet(c.user, &user), c.result);
	UserRecord owned(user);
	// Failing cases check only the error code from KLIBErrorGet; the record is not examined.
	if (c.result != 0) {
		EXPECT_EQ(KLIBErrorGet(), c.code);
		return;
	}
	// Case-blind matching: "ALICE" and "aLiCe" both yield the stored lower-case "alice", and
	// "corp\\JDOE" yields "CORP\\jdoe", so the stored spelling always wins.
	ASSERT_NE(user, nullptr);
	EXPECT_STREQ(user->szName, c.stored);
	EXPECT_EQ(user->uid, c.uid);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserGet, testing::ValuesIn(kLookupCases), kora::test::CaseName());

// The second lookup is given the pointer that still holds bob's record; afterwards it holds
// alice's fields. Only that final pointer is handed to UserRecord.
TEST(UserGet, RefillsTheRecordAndNeedsItsAddress) {
	kora::test::WriteSmallFixture();
	KORAUSER *user = nullptr;
	ASSERT_EQ(KORAUserGet("bob", &user), 0);
	ASSERT_EQ(KORAUserGet("Alice", &user), 0);
	UserRecord owned(user);
	EXPECT_STREQ(user->szName, "alice");
	EXPECT_STREQ(user->szMail, "alice@example.com");
	// A null address for the result is refused with -1 and the bad-parameter code.
	EXPECT_EQ(KORAUserGet("alice", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// The lookups keep the cache open between calls once its files have settled: an
// edit of /etc/passwd behind the cache, a store by another process and a rebuild
// are all seen by the next lookup.
TEST(UserGet, SeesEveryChangeBetweenLookups) {
	kora::test::WriteSmallFixture();
	// The helper frees every record it gets, so each lookup starts from a null pointer. A failed
	// lookup shows up as "(failed)" rather than a missing shell.
	auto shell_of = [](const char *name) {
		KORAUSER *user = nullptr;
		std::string shell = KORAUserGet(name, &user) == 0 ? user->szShell : "(failed)";
		KORAUserFree(user);
		return shell;
	};
	ASSERT_EQ(shell_of("alice"), "/bin/sh");
	usleep(200 * 1000);  // settled: the next lookup keeps the cache
	ASSERT_EQ(shell_of("alice"), "/bin/sh");
	std::string passwd = kora::test::ReadFile("/etc/passwd");
	// The text found is the end of alice's line: her home directory's last part, then her shell.
	// 13 is its length (5 + 1 + 7), so only "/bin/sh" becomes "/bin/zz".
	passwd.replace(passwd.find("alice:/bin/sh"), 13, "alice:/bin/zz");
	kora::test::WriteFile("/etc/passwd", passwd);
	// No rebuild or reopen is called in between; the edit is seen by the very next lookup.
	EXPECT_EQ(shell_of("alice"), "/bin/zz");
	usleep(200 * 1000);
	// bob is looked up after a second settle period, so the child's store below lands behind a
	// cache kept open.
	ASSERT_EQ(shell_of("bob"), "/bin/sh");
	// Another process changes bob through the cache.
	EXPECT_EQ(kora::test::RunInChild([] {
		// The child opens the default user database itself and looks up "BOB" in upper case.
		KORAUSERDB *db = KORAUserDBOpenDefault();
		KORAUSER *user = nullptr;
		if (db == nullptr || KORAUserDBGet(db, "BOB", &user) != 0)
			return 1;
		KORAUSER *changed = nullptr;
		// The copy passes every field of bob's record through unchanged, except the shell, which
		// becomes "/bin/other".
		if (KORAUserAlloc(&changed, user->szName, user->szPasswd, user->uid, user->gid, user->szGecos,
		                  user->szDir, "/bin/other", user->iExpire, user->fNoChgPasswd, user->szMail,
		                  user->iPrivilege) != 0)
			return 2;
		const int result = KORAUserDBSet(db, "BOB", 3, changed);
		KORAUserFree(user);
		KORAUserFree(changed);
		KORAUserDBClose(db);
		// Exit codes 1, 2 and 3 tell which step failed; 0 comes only when the store succeeded.
		// Both records are freed and the database closed before the result is returned.
		return result == 0 ? 0 : 3;
	}), 0);
	EXPECT_EQ(shell_of("bob"), "/bin/other");
	EXPECT_EQ(shell_of("alice"), "/bin/zz");
}

// Both buffers must be exactly 33 bytes: 32 characters plus the terminating NUL, as the expected
// strings show. 32 and 34 are both refused with bad-parameter.
TEST(UserGetSmbPasswd, OnlyBuffersOf33Bytes) {
	kora::test::WriteSmallFixture();
	struct Case {
		int size;
		int result;
	};
	for (const Case &c : {Case{32, -1}, Case{33, 0}, Case{34, -1}}) {
		// The buffers are prefilled with '?' so a missing terminator would make EXPECT_STREQ fail.
		std::vector<char> lm(static_cast<size_t>(c.size), '?'), nt(static_cast<size_t>(c.size), '?');
		EXPECT_EQ(KORAUserGetSmbPasswd("ALICE", lm.data(), c.size, nt.data(), c.size), c.result) << c.size;
		if (c.result == 0) {
			EXPECT_STREQ(lm.data(), "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
			EXPECT_STREQ(nt.data(), "8846F7EAEE8FB117AD06BDD830B7586C");
		} else {
			EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.size;
		}
	}
	char lm[33], nt[33];
	// dave is a listed local user but has no file-sharing entry, so this lookup is not-found
	// rather than bad-parameter.
	EXPECT_EQ(KORAUserGetSmbPasswd("dave", lm, 33, nt, 33), -1);  // no file-sharing entry
	EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_NOT_FOUND);
}

// uid 1031 belongs to both ftp and ftp1. The lookup must return ftp, the first stored; 4242
// matches nobody.
TEST(UserGetByUid, FirstStoredUserOfASharedUid) {
	kora::test::WriteSmallFixture();
	struct Case {
		int uid;
		const char *name;  // NULL: not found
	};
	for (const Case &c : {Case{1031, "ftp"}, Case{0, "root"}, Case{1026, "alice"}, Case{4242, nullptr}}) {
		KORAUSER *user = nullptr;
		const int result = KORAUserGetByUid(c.uid, &user);
		UserRecord owned(user);
		if (c.name == nullptr) {
			EXPECT_EQ(result, -1) << c.uid;
			EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_NOT_FOUND) << c.uid;
		} else {
			ASSERT_EQ(result, 0) << c.uid;
			EXPECT_STREQ(user->szName, c.name) << c.uid;
		}
	}
	// A null result address fails with -1; its error code is not checked here.
	EXPECT_EQ(KORAUserGetByUid(0, nullptr), -1);
}

// ---- Lists ----------------------------------------------------------------------------

std::vector<std::string> LocalNodes(int *count) {
	// Collects each node as "name:uid:gid" in list order and stores the count the enum returns. It
	// then frees the list through its address and expects the head to be nulled.
	KORALOCALUSERINFO *head = nullptr;
	*count = KORALocalUserInfoEnum(&head);
	std::vector<std::string> nodes;
	for (const KORALOCALUSERINFO *n = head; n != nullptr; n = n->pNext)
		nodes.push_back(std::string(n->szName) + ":" + std::to_string(n->uid) + ":" + std::to_string(n->gid));
	KORALocalUserInfoFree(&head);
	EXPECT_EQ(head, nullptr);
	return nodes;
}

struct GuestCase {
	const char *name;
	const char *defaults;  // /etc.defaults/korainfo.conf, NULL: none
	bool guest_listed;
};

// Only the exact lower-case value "no" hides guest; "No", a file without the key, or no file at
// all keeps guest listed.
const GuestCase kGuestCases[] = {
    {"GuestSupportNo", "guestsupport=\"no\"\n", false},
    {"GuestSupportCapitalNo", "guestsupport=\"No\"\n", true},
    {"GuestSupportAbsent", "model=\"x\"\n", true},
    {"NoDefaultsFile", nullptr, true},
};

void PrintTo(const GuestCase &c, std::ostream *out) { *out << c.name; }

class UserListingRule : public testing::TestWithParam<GuestCase> {};

TEST_P(UserListingRule, LocalNodesInKeyOrder) {
	const GuestCase &c = GetParam();
	kora::test::WriteSmallFixture();
	if (c.defaults != nullptr)
		kora::test::WriteFile("/etc.defaults/korainfo.conf", c.defaults);
	// The eight non-guest users come in this fixed order, and guest, when listed, is expected
	// after all of them, not by uid. root (0) and www (500) never appear.
	std::vector<std::string> expected = {"admin:1024:100", "alice:1026:100", "bob:1027:100",
	                                     "carol:1028:100", "dave:1029:100",  "erin:1030:100",
	                                     "ftp:1031:100",   "ftp1:1031:100"};
	if (c.guest_listed)
		expected.push_back("guest:1025:100");
	int count = 0;
	EXPECT_EQ(LocalNodes(&count), expected);
	// The return value of the enum is the node count, checked against the expected list's length.
	EXPECT_EQ(count, static_cast<int>(expected.size()));
	// Root (0) and www (500) are never listed; the file is read once per process.
	kora::test::WriteFile("/etc.defaults/korainfo.conf", c.guest_listed ? "guestsupport=\"no\"\n" : "");
	// The defaults were just flipped to the opposite guest setting, yet the same list, guest
	// included or not, is expected.
	EXPECT_EQ(LocalNodes(&count), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserListingRule, testing::ValuesIn(kGuestCases), kora::test::CaseName());

// An earlier successful enum leaves a list in head. The failing call must free it and null head,
// returning -1 with the open error.
TEST(LocalUserInfoEnum, FailureFreesTheListGiven) {
	kora::test::WriteSmallFixture();
	KORALOCALUSERINFO *head = nullptr;
	ASSERT_GT(KORALocalUserInfoEnum(&head), 0);
	ASSERT_NE(head, nullptr);
	// The cache cannot be opened: its prefix's directory is gone, /etc/passwd too.
	kora::test::WriteFile("/etc/passwd", "");
	unlink("/etc/passwd");
	// Removes every file in /tmp whose name starts with ".db.user", leaving the cache nothing to
	// open.
	for (const std::string &name : kora::test::TmpFilesStartingWith(".db.user"))
		unlink(("/tmp/" + name).c_str());
	EXPECT_EQ(KORALocalUserInfoEnum(&head), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	EXPECT_EQ(head, nullptr);
	// Freeing through a null address must be accepted.
	KORALocalUserInfoFree(nullptr);
}

TEST(UserNameKind, Kinds) {
	EXPECT_EQ(KORAUserNameKind("alice"), ACCOUNT_TYPE_LOCAL);
	EXPECT_EQ(KORAUserNameKind("CORP\\jdoe"), ACCOUNT_TYPE_DOMAIN);
	// A backslash marks a domain name; a null name gives 0, neither kind.
	EXPECT_EQ(KORAUserNameKind(nullptr), 0);
}

// ---- Free uid ----------------------------------------------------------------------------

void SetUidCounter(KORAUSERDB *db, int32_t value) {
	// The counter is stored as the raw bytes of an int32_t, sizeof value being 4, in the uid table
	// of the open database.
	ASSERT_EQ(KORABDbSet(db->pPWDUID, SZK_USER_CURRENT_UID, 12, &value, sizeof value), 0);
}

// A passwd of root and the users of `uids`, nothing else.
void WriteUsersWithUids(const std::vector<int> &uids) {
	// Each uid becomes user "u<uid>" with group 100 and home "/home/u<uid>", plus a shadow line of
	// the fixture's form.
	std::string passwd = "root:x:0:0::/root:/bin/sh\n", shadow = kora::test::FixtureShadowLine("root");
	for (int uid : uids) {
		const std::string name = "u" + std::to_string(uid);
		passwd += name + ":x:" + std::to_string(uid) + ":100::/home/" + name + ":/bin/sh\n";
		shadow += kora::test::FixtureShadowLine(name);
	}
	// The small fixture is written first, so the files written after it replace its passwd,
	// shadow, korauser.conf and smbpasswd. The shadow and smbpasswd files are given mode 0600.
	kora::test::WriteSmallFixture();
	kora::test::WriteFile("/etc/passwd", passwd);
	kora::test::WriteFile("/etc/shadow", shadow, 0600);
	kora::test::WriteFile("/etc/korauser.conf", "");
	kora::test::WriteFile("/usr/kora/etc/private/smbpasswd", "", 0600);
}

struct FreeUidCase {
	const char *name;
	std::vector<int> uids;   // users besides root
	const char *defaults;    // /etc.defaults/korainfo.conf
	int counter;             // stored "#CURRENT_UID"
	int result;
};

// The traces show the search starting one past the counter and running up to 3072, then restarting
// at 1026, or at 1025 without guest support. Example: counter 3071 with 3072 taken wraps, 1026 is
// taken, result 1027. Counter 1026 tries 1027 (taken), then 1028. Counter 3072 or 5000 starts over
// at once.
const FreeUidCase kFreeUidCases[] = {
    {"CounterInRange", {1026, 1027, 1029}, "", 1026, 1028},
    {"CounterAt3072StartsOverPastTheSystemAccounts", {1027}, "", 3072, 1026},
    {"CounterAt5000StartsOver", {1026}, "", 5000, 1027},
    {"WithoutGuestSupport1025IsFree", {1027}, "guestsupport=\"no\"\n", 3072, 1025},
    {"LastUidThenWraps", {1026, 3072}, "", 3071, 1027},
};

void PrintTo(const FreeUidCase &c, std::ostream *out) { *out << c.name; }

class FreeUid : public testing::TestWithParam<FreeUidCase> {};

TEST_P(FreeUid, Search) {
	const FreeUidCase &c = GetParam();
	WriteUsersWithUids(c.uids);
	kora::test::WriteFile("/etc.defaults/korainfo.conf", c.defaults);
	kora::test::UserDb db(KORAUserDBOpenDefault());
	ASSERT_NE(db, nullptr);
	// The counter is stored after the database is opened, overriding whatever value the open left
	// there.
	SetUidCounter(db.get(), c.counter);
	EXPECT_EQ(KORAUserGetFreeUid(db.get()), c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeUid, testing::ValuesIn(kFreeUidCases), kora::test::CaseName());

TEST(FreeUid, EverythingTakenAndNoCounter) {
	std::vector<int> uids;
	for (int uid = 1026; uid <= 3072; ++uid)
		uids.push_back(uid);
	WriteUsersWithUids(uids);
	kora::test::UserDb db(KORAUserDBOpenDefault());
	ASSERT_NE(db, nullptr);
	// Every uid from 1026 to 3072 is taken, so there is nothing to return.
	EXPECT_EQ(KORAUserGetFreeUid(db.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_USER_ERR_NO_FREE_UID);
	EXPECT_EQ(KORAUserGetFreeUid(nullptr), -1);
	// Without the counter the search starts past the highest uid.
	WriteUsersWithUids({1026, 1500});
	db.reset(KORAUserDBOpenDefault());
	ASSERT_NE(db, nullptr);
	// With the counter key deleted and users 1026 and 1500, the result is 1501, one past the
	// highest uid.
	ASSERT_EQ(KORABDbDelete(db->pPWDUID, SZK_USER_CURRENT_UID, 12), 0);
	EXPECT_EQ(KORAUserGetFreeUid(db.get()), 1501);
}

}  // namespace
