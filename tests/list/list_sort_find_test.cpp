// Tests of the string list's sort modes and searches: byte order, the
// case-insensitive UTF-8 order, sorted insertion, and which search a mode allows.
#include <gtest/gtest.h>

#include "kora/error.h"
#include "kora/unicode.h"
#include "list/list_support.hpp"

namespace {

using kora::test::Items;
using kora::test::ListPtr;
using kora::test::MakeList;
using Strings = std::vector<std::string>;

TEST(ListSort, ModesOrderTheItems) {
	struct Case { const char *name; Strings items; int first_mode; int mode;
	              Strings expected; } cases[] = {
	    {"byte order", {"b", "a", "C", "c"}, 0, 1, {"C", "a", "b", "c"}},
	    {"case order, ties keep their order", {"b", "a", "C", "c"}, 0, 0x10, {"a", "b", "C", "c"}},
	    {"mode 0 only clears the mode", {"b", "a"}, 1, 0, {"a", "b"}},
	    // Asking a sorted list for the other order sorts it again.
	    {"byte list to case order", {"b", "a", "C"}, 1, 0x10, {"a", "b", "C"}},
	    {"case list to byte order", {"b", "a", "C"}, 0x10, 1, {"C", "a", "b"}},
	    {"same mode again", {"b", "a", "C"}, 1, 1, {"C", "a", "b"}},
	    {"accents and scripts", {"Zoë", "émile", "Émile", "adam", "Борис", "boris"}, 0, 0x10,
	     {"adam", "boris", "émile", "Émile", "Zoë", "Борис"}}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		PKLIBSZLIST list = MakeList(c.items, c.first_mode);
		KLIBSzListSort(list, c.mode);
		EXPECT_EQ(Items(list), c.expected);
		EXPECT_EQ(list->iSortType, c.mode);
		KLIBSzListFree(list);
	}
}

TEST(ListSort, SortingDropsFillerItems) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	KLIBSzListInsert(&list, 2, "b");
	KLIBSzListInsert(&list, 4, "a");
	ListPtr owner(list);
	int before = list->cbFree;
	KLIBSzListSort(list, 1);
	EXPECT_EQ(Items(list), (Strings{"a", "b"}));
	EXPECT_EQ(list->cbFree, before + 3 * static_cast<int>(sizeof(void *)));
	KLIBSzListSort(nullptr, 1);  // ignored
}

// The case order of many names equals KLIBUnicodeUTF8StrCaseCmp pair by pair;
// unreadable strings go last.
TEST(ListSort, CaseOrderAgreesWithTheComparison) {
	Strings names{"Ärger", "apple", "Zebra", "zebra", "ß", "ss", "日本", "中文", "Ωmega",
	              "omega", "a\x01" "b", "AB", "\xff\xfe", "élan", "Elan", "10", "9"};
	PKLIBSZLIST list = MakeList(names, 0x10);
	ListPtr owner(list);
	ASSERT_EQ(list->nItem, static_cast<int>(names.size()));
	EXPECT_EQ(Items(list).back(), "\xff\xfe");
	for (int i = 0; i + 2 < list->nItem; ++i)
		EXPECT_LE(KLIBUnicodeUTF8StrCaseCmp(list->rgszItem[i], list->rgszItem[i + 1]), 0)
		    << list->rgszItem[i] << " / " << list->rgszItem[i + 1];
}

TEST(ListInsert, SortedListsKeepTheirOrder) {
	struct Case { int mode; Strings pushed; Strings expected; } cases[] = {
	    {1, {"m", "c", "x", "a", "c"}, {"a", "c", "c", "m", "x"}},
	    {0x10, {"bob", "Alice", "carol", "ALICE"}, {"ALICE", "Alice", "bob", "carol"}}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.mode);
		PKLIBSZLIST list = PslKLIBSzListAlloc(0);
		KLIBSzListSort(list, c.mode);
		for (const std::string &text : c.pushed)
			KLIBSzListPush(&list, text.c_str());
		EXPECT_EQ(Items(list), c.expected);
		KLIBSzListFree(list);
	}
}

TEST(ListInsert, EqualStringGoesInFrontOfTheItemMet) {
	PKLIBSZLIST list = MakeList({"a", "b", "c"}, 1);
	const char *old_b = SzKLIBSzListGet(list, 1);
	EXPECT_EQ(KLIBSzListPush(&list, "b"), 1);  // the search meets item 1 first
	ListPtr owner(list);
	EXPECT_EQ(Items(list), (Strings{"a", "b", "b", "c"}));
	EXPECT_EQ(SzKLIBSzListGet(list, 2), old_b);
	EXPECT_EQ(KLIBSzListInsert(&list, 0, "z"), 4);  // the index is ignored
}

TEST(ListFind, SearchesByMode) {
	struct Case { const char *name; int mode; Strings items; const char *text; int find;
	              int case_find; } cases[] = {
	    {"unsorted scan", 0, {"b", "Admin", "a"}, "a", 2, 2},
	    {"unsorted case scan", 0, {"b", "Admin", "a"}, "ADMIN", -1, 1},
	    {"byte order binary search", 1, {"c", "a", "b"}, "c", 2, -1},
	    {"byte order absent", 1, {"c", "a", "b"}, "bb", -1, -1},
	    {"case order binary search", 0x10, {"Carol", "alice", "Bob"}, "CAROL", -1, 2},
	    {"case order absent", 0x10, {"Carol", "alice", "Bob"}, "dave", -1, -1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		PKLIBSZLIST list = MakeList(c.items, c.mode);
		if (c.mode != 0x10) {
			EXPECT_EQ(KLIBSzListFind(list, c.text), c.find);
		}
		if (c.mode != 1) {
			EXPECT_EQ(KLIBSzListCaseFind(list, c.text), c.case_find);
		}
		KLIBSzListFree(list);
	}
}

TEST(ListFind, OtherModeIsRefused) {
	ListPtr bytes(MakeList({"a"}, 1)), caseless(MakeList({"a"}, 0x10));
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBSzListFind(caseless.get(), "a"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBSzListCaseFind(bytes.get(), "a"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBSzListFind(bytes.get(), "zz"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0);  // not found records nothing
}

TEST(ListFind, UnreadableStringsCountAsUnequal) {
	ListPtr list(MakeList({"\xff", "a"}));
	EXPECT_EQ(KLIBSzListCaseFind(list.get(), "\xff"), -1);
	EXPECT_EQ(KLIBSzListCaseFind(list.get(), "A"), 1);
	EXPECT_EQ(KLIBSzListFind(list.get(), "\xff"), 0);
}

}  // namespace
