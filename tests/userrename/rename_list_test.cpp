// One user list renamed through the rename map: order kept, any case matched, empty
// entries dropped only from a list that changed, a user removed by an empty new name,
// the unchanged list handed back as the very input pointer; and the NULL arguments of
// all three functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "kora/user.h"
#include "userrename/rename_fixture.hpp"

namespace {

using namespace kora::test;

const Renames kMap = {{"alice", "Alice2"}, {"dave", ""}};

struct ListCase {
	const char *name;
	const char *list;
	int result;            // 1 changed, 0 unchanged
	const char *expected;  // the new list when changed
};

const ListCase kListCases[] = {
    {"OrderKept", "bob,alice,@staff", 1, "bob,Alice2,@staff"},
    {"AnyCase", "ALICE", 1, "Alice2"},
    {"NoneNamed", "carol", 0, nullptr},
    {"GroupOfTheSameName", "@alice", 0, nullptr},
    {"EmptyEntryDroppedWhenChanged", "alice,,bob", 1, "Alice2,bob"},
    {"EmptyEntryKeptWhenUnchanged", "carol,,bob", 0, nullptr},
    {"TrailingComma", "alice,", 1, "Alice2"},
    {"EmptyNewNameRemoves", "bob,dave,carol", 1, "bob,carol"},
    {"OnlyTheRemovedUser", "dave", 1, ""},
    {"EmptyList", "", 0, nullptr},
    {"BothAndRepeats", "dave,alice,Alice", 1, "Alice2,Alice2"},
};

void PrintTo(const ListCase &c, std::ostream *out) { *out << c.name; }

class ListRename : public testing::TestWithParam<ListCase> {};

TEST_P(ListRename, FollowsTheMap) {
	const ListCase &c = GetParam();
	RenameMap map = MakeRenameMap(kMap);
	std::string input = c.list;  // a buffer of its own: the unchanged result is this pointer
	char *out = nullptr;
	int size = 0;
	ASSERT_EQ(KORAUserModifyListConfig(input.c_str(), &out, &size, map.get()), c.result) << std::hex << KLIBErrorGet();
	if (c.result == 0) {
		EXPECT_EQ(out, input.c_str());
		EXPECT_EQ(size, static_cast<int>(input.size()) + 1);
		return;
	}
	ASSERT_NE(out, input.c_str());
	EXPECT_STREQ(out, c.expected);
	EXPECT_GE(size, static_cast<int>(std::strlen(c.expected)) + 1);
	std::free(out);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListRename, testing::ValuesIn(kListCases), CaseName());

// The caller's buffer grows when the new list does not fit it.
TEST(ListRename, SmallBufferGrows) {
	RenameMap map = MakeRenameMap(kMap);
	char *out = static_cast<char *>(std::malloc(2));
	int size = 2;
	ASSERT_EQ(KORAUserModifyListConfig("bob,alice,carol,erin,frank", &out, &size, map.get()), 1);
	EXPECT_STREQ(out, "bob,Alice2,carol,erin,frank");
	EXPECT_GE(size, 28);
	std::free(out);
}

TEST(ListRename, NullArgumentsAreRefused) {
	using Call = int (*)(KLIBSZHASH *map, char **out, int *size);
	const struct {
		const char *name;
		Call call;
	} kCalls[] = {
	    {"list", [](KLIBSZHASH *map, char **out, int *size) { return KORAUserModifyListConfig(nullptr, out, size, map); }},
	    {"output", [](KLIBSZHASH *map, char **, int *size) { return KORAUserModifyListConfig("alice", nullptr, size, map); }},
	    {"size", [](KLIBSZHASH *map, char **out, int *) { return KORAUserModifyListConfig("alice", out, nullptr, map); }},
	    {"map", [](KLIBSZHASH *, char **out, int *size) { return KORAUserModifyListConfig("alice", out, size, nullptr); }},
	    {"shares", [](KLIBSZHASH *, char **, int *) { return KORAUserModifySmbConf(nullptr); }},
	    {"groups", [](KLIBSZHASH *, char **, int *) { return KORAUserModifyGroup(nullptr); }},
	};
	RenameMap map = MakeRenameMap(kMap);
	for (const auto &c : kCalls) {
		char *out = nullptr;
		int size = 0;
		KLIBErrorSetCode(0);
		EXPECT_EQ(c.call(map.get(), &out, &size), -1) << c.name;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.name;
		EXPECT_EQ(out, nullptr) << c.name;
	}
}

}  // namespace
