// Tests of splitting into a string list: non-empty tokens, every token, and a
// settings line into a trimmed key and value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/str.h"
#include "str_fixture.hpp"

using namespace kora::test;
using Tokens = std::vector<std::string>;

namespace {

struct SplitCase {
	const char *text;
	const char *delim;
	Tokens expected;
};

using SplitFunction = int (*)(const char *, const char *, PKLIBSZLIST *);

void ExpectSplits(SplitFunction split, const std::vector<SplitCase> &cases) {
	for (const SplitCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "text '" << c.text << "' delim '" << c.delim << "'");
		OwnedList owned;
		ASSERT_NE(owned.list, nullptr);
		EXPECT_EQ(split(c.text, c.delim, &owned.list), static_cast<int>(c.expected.size()));
		EXPECT_EQ(Show(Items(owned.list)), Show(c.expected));
		EXPECT_EQ(Items(owned.list).size(), c.expected.size());
	}
}

TEST(StrTok, AddsOnlyNonEmptyTokens) {
	ExpectSplits(KLIBStrTok, {
	                             {",,a,,b,", ",", {"a", "b"}},
	                             {"", ",", {}},
	                             {",,,", ",", {}},
	                             {"abc", ",", {"abc"}},
	                             {"eth0 eth1\teth2\n", " \t\n", {"eth0", "eth1", "eth2"}},
	                             {"a;b,c", ",;", {"a", "b", "c"}},
	                             {"abc", "", {"abc"}},
	                         });
}

TEST(StrSep, AddsEveryTokenIncludingEmptyOnes) {
	ExpectSplits(KLIBStrSep, {
	                             {",,a,,b,", ",", {"", "", "a", "", "b", ""}},
	                             {"a::b", ":", {"a", "", "b"}},
	                             {"", ",", {""}},
	                             {"name:x:1025:100:desc:/home:/bin/sh", ":",
	                              {"name", "x", "1025", "100", "desc", "/home", "/bin/sh"}},
	                             {"abc", "", {"abc"}},
	                         });
}

TEST(StrSplit, AppendsToAListThatAlreadyHoldsItemsAndLeavesTheTextAlone) {
	OwnedList owned;
	ASSERT_GE(KLIBSzListPush(&owned.list, "first"), 0);
	const char text[] = "x,,y";
	EXPECT_EQ(KLIBStrTok(text, ",", &owned.list), 2);
	EXPECT_EQ(KLIBStrSep(text, ",", &owned.list), 3);
	EXPECT_EQ(Show(Items(owned.list)), "first|x|y|x||y");
	EXPECT_STREQ(text, "x,,y");
}

TEST(StrSplit, ManyTokensMoveTheListAndAllArrive) {
	std::string text;
	for (int i = 0; i < 500; ++i)
		text += "token" + std::to_string(i) + ",";
	OwnedList owned;
	EXPECT_EQ(KLIBStrTok(text.c_str(), ",", &owned.list), 500);
	EXPECT_EQ(Items(owned.list).at(499), "token499");
	EXPECT_EQ(KLIBStrSep(text.c_str(), ",", &owned.list), 501);
}

TEST(StrSplit, RefusesMissingArguments) {
	for (SplitFunction split : {KLIBStrTok, KLIBStrSep}) {
		OwnedList owned;
		PKLIBSZLIST none = nullptr;
		struct Refusal {
			const char *name;
			const char *text;
			const char *delim;
			PKLIBSZLIST *list;
		} const cases[] = {
		    {"NULL text", nullptr, ",", &owned.list},
		    {"NULL delimiters", "a,b", nullptr, &owned.list},
		    {"NULL list address", "a,b", ",", nullptr},
		    {"NULL list", "a,b", ",", &none},
		};
		for (const Refusal &c : cases) {
			SCOPED_TRACE(testing::Message() << (split == KLIBStrTok ? "tok: " : "sep: ") << c.name);
			KLIBErrorSetCode(0);
			EXPECT_EQ(split(c.text, c.delim, c.list), -1);
			EXPECT_EQ(KLIBErrorGet(), 0x0D00);
			EXPECT_EQ(owned.list->nItem, 0);
		}
	}
}

struct PairCase {
	const char *line;
	const char *key;
	const char *value;
};

TEST(StrSepPair, SplitsAtTheFirstEqualsAndTrimsBothSides) {
	const PairCase cases[] = {
	    {"  key = a=b ", "key", "a=b"},
	    {"key=", "key", ""},
	    {"\tkey=\"value\"\n", "key", "value"},
	    {"key = \" spaced \"", "key", " spaced "},
	    {"\"quoted key\"=1", "quoted key", "1"},
	    {"k==", "k", "="},
	    {"k= \r\n", "k", ""},
	};
	for (const PairCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "line '" << c.line << "'");
		OwnedList owned;
		ASSERT_EQ(KLIBStrSepPair(c.line, &owned.list), 0);
		EXPECT_EQ(Show(Items(owned.list)), Show({c.key, c.value}));
		EXPECT_EQ(owned.list->nItem, 2);
	}
}

TEST(StrSepPair, RefusedLinesAddNothing) {
	const char *const lines[] = {"=v", "key", "", "   =x", " \t ", "\"\"=v", "==v"};
	for (const char *line : lines) {
		SCOPED_TRACE(testing::Message() << "line '" << line << "'");
		OwnedList owned;
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBStrSepPair(line, &owned.list), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		EXPECT_EQ(owned.list->nItem, 0);
	}
}

TEST(StrSepPair, RefusesMissingArguments) {
	OwnedList owned;
	PKLIBSZLIST none = nullptr;
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBStrSepPair(nullptr, &owned.list), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBStrSepPair("k=v", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBStrSepPair("k=v", &none), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
}

}  // namespace
