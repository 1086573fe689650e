// Group lookups: a group by name in any case, its members (the group "users" holds
// the local accounts), the free gid from the counter on, and the "@group" entries of
// share lists given a new name.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "account/account_fixture.hpp"
#include "groupset/group_fixture.hpp"
#include "kora/bdb.h"
#include "kora/error.h"
#include "support/appliance.hpp"

namespace {

using namespace kora::test;

// ---- KORAGroupGet --------------------------------------------------------------------

struct GetCase {
	const char *name;
	const char *group;
	const char *stored;  // the record's name; NULL: the lookup fails
	int gid;             // or the code of the failure
	const char *members;
};

const GetCase kGetCases[] = {
    {"AsStored", "staff", "staff", 65536, "alice,carol"},
    {"AnyCase", "STAFF", "staff", 65536, "alice,carol"},
    {"SystemGroup", "Users", "users", 100, "alice,bob"},
    {"DomainGroup", "corp\\Domain Users", "CORP\\domain users", -1, ""},
    {"Missing", "nosuch", nullptr, KORA_GROUP_ERR_NOT_FOUND, nullptr},
};

void PrintTo(const GetCase &c, std::ostream *out) { *out << c.name; }

class GroupGet : public testing::TestWithParam<GetCase> {};

TEST_P(GroupGet, FindsTheGroupInAnyCase) {
	const GetCase &c = GetParam();
	WriteSmallFixture();
	KORAGROUP *raw = nullptr;
	const int result = KORAGroupGet(c.group, &raw);
	GroupRecord group(raw);
	if (c.stored == nullptr) {
		EXPECT_EQ(result, -1);
		EXPECT_EQ(KLIBErrorGet(), c.gid);
		return;
	}
	ASSERT_EQ(result, 0) << std::hex << KLIBErrorGet();
	EXPECT_STREQ(group->szName, c.stored);
	EXPECT_EQ(group->gid, c.gid);
	EXPECT_EQ(MembersOf(*group), c.members);
}

INSTANTIATE_TEST_SUITE_P(Lookups, GroupGet, testing::ValuesIn(kGetCases), CaseName());

// The upper-cased name must fit the lookup's 128-byte buffer with its NUL: one byte
// more is a failure, never a key read past the buffer.
TEST(GroupGet, NameBeyondTheBufferIsRefused) {
	WriteSmallFixture();
	KORAGROUP *group = nullptr;
	EXPECT_EQ(KORAGroupGet(std::string(127, 'g').c_str(), &group), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_GROUP_ERR_NOT_FOUND);
	EXPECT_EQ(KORAGroupGet(std::string(128, 'g').c_str(), &group), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(group, nullptr);
}

TEST(GroupGet, NullArgumentsAreRefused) {
	KORAGROUP *group = nullptr;
	EXPECT_EQ(KORAGroupGet(nullptr, &group), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORAGroupGet("staff", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// ---- KORAGroupListMember -------------------------------------------------------------

struct MemberCase {
	const char *name;
	const char *group;
	const char *members;  // NULL: fails with `code`
	int code = 0;
	const char *extra_group_line = nullptr;
};

const MemberCase kMemberCases[] = {
    {"StoredMembers", "dev", "bob,dave"},
    // "users" holds every listed local account, not its stored members.
    {"UsersAnyCase", "USERS", "admin,alice,bob,carol,dave,erin,ftp,ftp1,guest"},
    {"MembersThatAreUsers", "club", "bob", 0, "club:x:65600:bob,ghost"},
    {"Missing", "nosuch", nullptr, KORA_GROUP_ERR_NOT_FOUND},
};

void PrintTo(const MemberCase &c, std::ostream *out) { *out << c.name; }

class GroupListMember : public testing::TestWithParam<MemberCase> {};

TEST_P(GroupListMember, PushesTheMembers) {
	const MemberCase &c = GetParam();
	WriteSmallFixture();
	if (c.extra_group_line != nullptr)
		WriteFile("/etc/group", ReadFile("/etc/group") + c.extra_group_line + "\n");
	StringList list = NewList();
	KLIBSZLIST *raw = list.release();
	const int result = KORAGroupListMember(c.group, &raw);
	list.reset(raw);
	if (c.members == nullptr) {
		EXPECT_EQ(result, -1);
		EXPECT_EQ(KLIBErrorGet(), c.code);
		EXPECT_EQ(list->nItem, 0);
		return;
	}
	ASSERT_EQ(result, 0) << std::hex << KLIBErrorGet();
	std::vector<std::string> items;
	for (int i = 0; i < list->nItem; ++i)
		items.emplace_back(list->rgszItem[i]);
	std::sort(items.begin(), items.end());
	std::string joined;
	for (const std::string &item : items)
		joined += (joined.empty() ? "" : ",") + item;
	EXPECT_EQ(joined, c.members);
}

INSTANTIATE_TEST_SUITE_P(Members, GroupListMember, testing::ValuesIn(kMemberCases), CaseName());

// ---- KORAGroupGetFreeGid ------------------------------------------------------------

struct FreeGidCase {
	const char *name;
	const char *marker;  // the counter line of /etc/group
	int expected;
};

const FreeGidCase kFreeGidCases[] = {
    {"AfterTheCounter", "#$_@GID__INDEX@_$65537$", 65538},
    {"CounterTaken", "#$_@GID__INDEX@_$69999$", 70001},
    // At the top the search wraps: 65536 and 65537 are taken.
    {"CounterAtTheTop", "#$_@GID__INDEX@_$95536$", 65538},
    {"CounterBelowTheRange", "#$_@GID__INDEX@_$500$", 70001},
};

void PrintTo(const FreeGidCase &c, std::ostream *out) { *out << c.name; }

class FreeGid : public testing::TestWithParam<FreeGidCase> {};

TEST_P(FreeGid, SearchesFromTheCounter) {
	const FreeGidCase &c = GetParam();
	WriteSmallFixture();
	std::string group = ReadFile("/etc/group");
	group.replace(0, group.find('\n'), c.marker);
	WriteFile("/etc/group", group);
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups);
	EXPECT_EQ(KORAGroupGetFreeGid(groups.get()), c.expected) << std::hex << KLIBErrorGet();
}

INSTANTIATE_TEST_SUITE_P(Gids, FreeGid, testing::ValuesIn(kFreeGidCases), CaseName());

TEST(FreeGid, EveryGidTakenIsReported) {
	WriteSmallFixture();
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups);
	for (int gid = KORA_GROUP_FIRST_FREE_GID; gid <= KORA_GROUP_LAST_FREE_GID; ++gid) {
		char key[16];
		std::snprintf(key, sizeof key, "%06d", gid);
		ASSERT_EQ(KORABDbSet(groups->pGRPGID, key, 7, "TAKEN", 6), 0);
	}
	EXPECT_EQ(KORAGroupGetFreeGid(groups.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_GROUP_ERR_NO_FREE_GID);
	EXPECT_EQ(KORAGroupGetFreeGid(nullptr), -1);
}

// ---- ReplaceGrpInString -----------------------------------------------------------------

struct ReplaceCase {
	const char *name;
	const char *list;
	const char *old_name, *new_name;
	int result;
	const char *expected;  // for 1
};

const ReplaceCase kReplaceCases[] = {
    {"First", "@staff,alice", "staff", "Staff", 1, "@Staff,alice"},
    {"Last", "alice,@staff", "staff", "staff_team", 1, "alice,@staff_team"},
    {"OnlyTheFirstOfTwo", "@staff,bob,@staff", "staff", "Staff", 1, "@Staff,bob,@staff"},
    {"CaseSensitive", "@STAFF,alice", "staff", "Staff", 0, nullptr},
    {"WholeEntryOnly", "@staffs,alice", "staff", "Staff", 0, nullptr},
    {"UserOfThatName", "staff,alice", "staff", "Staff", 0, nullptr},
    {"EmptyList", "", "staff", "Staff", 0, nullptr},
};

void PrintTo(const ReplaceCase &c, std::ostream *out) { *out << c.name; }

class ReplaceGroup : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceGroup, ReplacesTheFirstWholeEntry) {
	const ReplaceCase &c = GetParam();
	char *result = nullptr;
	ASSERT_EQ(ReplaceGrpInString(c.list, &result, c.old_name, c.new_name), c.result);
	if (c.result == 0) {
		EXPECT_EQ(result, c.list);  // the list itself
		return;
	}
	EXPECT_STREQ(result, c.expected);
	std::free(result);
}

INSTANTIATE_TEST_SUITE_P(Lists, ReplaceGroup, testing::ValuesIn(kReplaceCases), CaseName());

TEST(ReplaceGroup, BadArgumentsAreRefused) {
	char *result = nullptr;
	char other[] = "x";
	char *taken = other;
	EXPECT_EQ(ReplaceGrpInString(nullptr, &result, "a", "b"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(ReplaceGrpInString("@a", &taken, "a", "b"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(ReplaceGrpInString("@a", &result, nullptr, "b"), -1);
	EXPECT_EQ(ReplaceGrpInString("@a", &result, "a", nullptr), -1);
}

}  // namespace
