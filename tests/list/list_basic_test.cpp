// Tests of the string list block: allocation, insertion with filler items, growth by
// doubling, removal, replacement, clearing, and the refusals of bad arguments and of
// sizes that would overflow the block's 32-bit fields.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "kora/error.h"
#include "list/list_support.hpp"

namespace {

using kora::test::Items;
using kora::test::kListHeader;
using kora::test::ListPtr;
using kora::test::MakeList;

const int kPtr = static_cast<int>(sizeof(void *));

TEST(ListAlloc, SizesAreRaisedTo512) {
	struct Case { int asked, expected; } cases[] = {{0, 512}, {-5, 512}, {511, 512}, {512, 512},
	                                               {1000, 1000}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.asked);
		ListPtr list(PslKLIBSzListAlloc(c.asked));
		ASSERT_NE(list, nullptr);
		EXPECT_EQ(list->cbAlloc, c.expected);
		EXPECT_EQ(list->nItem, 0);
		EXPECT_EQ(list->cbFree, c.expected - kListHeader);
		EXPECT_EQ(list->iSortType, 0);
		char *base = reinterpret_cast<char *>(list.get());
		EXPECT_EQ(list->pszTop, base + c.expected);
		EXPECT_EQ(list->szEmpty, base + c.expected - 1);
		EXPECT_EQ(*list->szEmpty, '\0');
	}
}

TEST(ListInsert, PushTakesStringBytesAndOnePointer) {
	ListPtr list(PslKLIBSzListAlloc(0));
	PKLIBSZLIST raw = list.release();
	int before = raw->cbFree;
	EXPECT_EQ(KLIBSzListPush(&raw, "abc"), 0);
	list.reset(raw);
	EXPECT_EQ(list->cbFree, before - 4 - kPtr);
	// The first string ends on the block's last byte, whose NUL stays.
	EXPECT_EQ(list->rgszItem[0], list->szEmpty - 3);
	EXPECT_STREQ(SzKLIBSzListGet(list.get(), 0), "abc");
}

TEST(ListInsert, PastTheEndFillsWithFillerItems) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	int before = list->cbFree;
	EXPECT_EQ(KLIBSzListInsert(&list, 3, "x"), 3);
	ListPtr owner(list);
	EXPECT_EQ(list->nItem, 4);
	EXPECT_EQ(Items(list), (std::vector<std::string>{"", "", "", "x"}));
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(list->rgszItem[i], list->szEmpty) << i;
	EXPECT_EQ(list->cbFree, before - 2 - 4 * kPtr);
	EXPECT_EQ(KLIBSzListFind(list, ""), -1);  // filler items are not found
	EXPECT_EQ(KLIBSzListInsert(&list, 1, "y"), 1);
	owner.release();
	owner.reset(list);
	EXPECT_EQ(Items(list), (std::vector<std::string>{"", "y", "", "", "x"}));
}

TEST(ListInsert, InsertFirstAndInTheMiddle) {
	PKLIBSZLIST list = MakeList({"b", "d"});
	EXPECT_EQ(KLIBSzListInsertFirst(&list, "a"), 0);
	EXPECT_EQ(KLIBSzListInsert(&list, 2, "c"), 2);
	ListPtr owner(list);
	EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// An empty string placed into an empty pool would land on the shared last byte and
// turn into a filler item; it stays an item of its own.
TEST(ListInsert, EmptyStringFirstStaysAnItem) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	EXPECT_EQ(KLIBSzListPush(&list, ""), 0);
	EXPECT_EQ(KLIBSzListPush(&list, "a"), 1);
	ListPtr owner(list);
	EXPECT_NE(list->rgszItem[0], list->szEmpty);
	EXPECT_EQ(KLIBSzListFind(list, ""), 0);
	KLIBSzListSort(list, 1);
	EXPECT_EQ(Items(list), (std::vector<std::string>{"", "a"}));
}

TEST(ListGrowth, DoublesAndKeepsTextAndOrder) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	std::vector<std::string> pushed;
	std::vector<int> sizes{list->cbAlloc};
	for (int i = 0; i < 120; ++i) {
		std::string text = "name-" + std::to_string(i);
		if (i == 7)
			text = "";  // a real empty item survives re-packing
		ASSERT_EQ(KLIBSzListPush(&list, text.c_str()), i);
		pushed.push_back(text);
		if (list->cbAlloc != sizes.back())
			sizes.push_back(list->cbAlloc);
		ASSERT_EQ(Items(list), pushed) << "after push " << i;
	}
	ListPtr owner(list);
	EXPECT_EQ(sizes, (std::vector<int>{512, 1024, 2048}));
	EXPECT_EQ(KLIBSzListFind(list, ""), 7);
	// Every invariant of a fresh block: the free gap lies between items and pool.
	char *items_end = reinterpret_cast<char *>(&list->rgszItem[list->nItem]);
	EXPECT_EQ(list->pszTop - items_end, list->cbFree);
	EXPECT_EQ(*list->szEmpty, '\0');
}

TEST(ListGrowth, FillerItemsSurviveGrowth) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	ASSERT_EQ(KLIBSzListInsert(&list, 2, "tail"), 2);
	std::string big(600, 'z');
	ASSERT_EQ(KLIBSzListPush(&list, big.c_str()), 3);
	ListPtr owner(list);
	EXPECT_EQ(list->cbAlloc, 1024);
	EXPECT_EQ(list->rgszItem[0], list->szEmpty);
	EXPECT_EQ(list->rgszItem[1], list->szEmpty);
	EXPECT_EQ(Items(list), (std::vector<std::string>{"", "", "tail", big}));
}

TEST(ListGrowth, StringTakenFromTheListSurvivesGrowth) {
	PKLIBSZLIST list = MakeList({std::string(300, 'a')});
	ASSERT_EQ(KLIBSzListPush(&list, SzKLIBSzListGet(list, 0)), 1);  // grows
	ASSERT_EQ(KLIBSzListSet(&list, 0, SzKLIBSzListGet(list, 1)), 0);
	ListPtr owner(list);
	EXPECT_EQ(Items(list), (std::vector<std::string>(2, std::string(300, 'a'))));
}

TEST(ListGrowth, FarIndexFailsWithoutOverflow) {
	PKLIBSZLIST list = MakeList({"a"});
	PKLIBSZLIST before = list;
	int cases[] = {INT_MAX, INT_MAX - 1, INT_MAX / 8, 300000000};
	for (int idx : cases) {
		SCOPED_TRACE(idx);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBSzListInsert(&list, idx, "x"), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OUT_OF_MEMORY);
		EXPECT_EQ(list, before);
		EXPECT_EQ(Items(list), (std::vector<std::string>{"a"}));
	}
	KLIBSzListFree(list);
}

// A block whose size cannot double within the 32-bit size field fails to grow
// before anything is allocated; the caller's list is untouched.
TEST(ListGrowth, DoublingPastTheSizeFieldFails) {
	PKLIBSZLIST list = MakeList({"a"});
	int real_size = list->cbAlloc, real_free = list->cbFree;
	list->cbAlloc = INT_MAX / 2 + 1;  // claims a block of 1 GiB
	list->cbFree = 0;
	PKLIBSZLIST before = list;
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBSzListPush(&list, "b"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OUT_OF_MEMORY);
	EXPECT_EQ(list, before);
	EXPECT_EQ(list->nItem, 1);
	list->cbAlloc = real_size;
	list->cbFree = real_free;
	KLIBSzListFree(list);
}

TEST(ListRemove, RemovesAndReturnsTheString) {
	PKLIBSZLIST list = MakeList({"a", "b", "c"});
	ListPtr owner(list);
	int before = list->cbFree;
	EXPECT_STREQ(SzKLIBSzListRemove(list, 1), "b");
	EXPECT_EQ(list->cbFree, before + kPtr);
	EXPECT_STREQ(SzKLIBSzListRemoveFirst(list), "a");
	EXPECT_STREQ(SzKLIBSzListRemoveLast(list), "c");
	EXPECT_EQ(list->nItem, 0);
}

TEST(ListRemove, RefusedIndexes) {
	ListPtr empty(PslKLIBSzListAlloc(0));
	ListPtr one(MakeList({"a"}));
	struct Case { const char *name; KLIBSZLIST *list; int idx; } cases[] = {
	    {"empty list, index 0", empty.get(), 0}, {"NULL list", nullptr, 0},
	    {"negative", one.get(), -1}, {"past the end", one.get(), 1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		KLIBErrorSetCode(0);
		EXPECT_EQ(SzKLIBSzListRemove(c.list, c.idx), nullptr);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
	KLIBErrorSetCode(0);
	EXPECT_EQ(SzKLIBSzListRemoveLast(nullptr), nullptr);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(SzKLIBSzListRemoveLast(empty.get()), nullptr);
	EXPECT_STREQ(SzKLIBSzListRemoveLast(one.get()), "a");
	EXPECT_EQ(one->nItem, 0);
}

TEST(ListSet, ShorterReusesBytesLongerGrows) {
	PKLIBSZLIST list = MakeList({"alpha", "beta"});
	const char *old = SzKLIBSzListGet(list, 0);
	int before = list->cbFree;
	EXPECT_EQ(KLIBSzListSet(&list, 0, "ab"), 0);
	EXPECT_EQ(SzKLIBSzListGet(list, 0), old);
	EXPECT_EQ(list->cbFree, before);
	// Nearly full: a longer string needs a bigger block first.
	std::string filler(list->cbFree - kPtr - 20, 'f');
	ASSERT_EQ(KLIBSzListPush(&list, filler.c_str()), 2);
	ASSERT_EQ(list->cbAlloc, 512);
	std::string longer(40, 'L');
	EXPECT_EQ(KLIBSzListSet(&list, 1, longer.c_str()), 1);
	ListPtr owner(list);
	EXPECT_EQ(list->cbAlloc, 1024);
	EXPECT_EQ(Items(list), (std::vector<std::string>{"ab", longer, filler}));
}

TEST(ListSet, SortedListReturnsTheNewIndex) {
	struct Case { int mode; std::vector<std::string> items; int idx; const char *text;
	              int expected; std::vector<std::string> after; } cases[] = {
	    {1, {"b", "d", "f"}, 0, "zz", 2, {"d", "f", "zz"}},
	    {0x10, {"Bob", "carol", "dave"}, 2, "ALICE", 0, {"ALICE", "Bob", "carol"}},
	    {0, {"b", "a"}, 1, "c", 1, {"b", "c"}}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		PKLIBSZLIST list = MakeList(c.items, c.mode);
		EXPECT_EQ(KLIBSzListSet(&list, c.idx, c.text), c.expected);
		EXPECT_EQ(Items(list), c.after);
		KLIBSzListFree(list);
	}
}

TEST(ListSet, FillerItemGetsItsOwnBytes) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	ASSERT_EQ(KLIBSzListInsert(&list, 1, "x"), 1);
	EXPECT_EQ(KLIBSzListSet(&list, 0, ""), 0);
	ListPtr owner(list);
	EXPECT_NE(list->rgszItem[0], list->szEmpty);
	EXPECT_EQ(*list->szEmpty, '\0');
	EXPECT_EQ(KLIBSzListFind(list, ""), 0);
}

TEST(ListArguments, RefusedWithBadParameter) {
	ListPtr one(MakeList({"a"}));
	PKLIBSZLIST raw = one.get();
	PKLIBSZLIST null_list = nullptr;
	struct Case { const char *name; int result; } cases[] = {
	    {"insert NULL string", KLIBSzListInsert(&raw, 0, nullptr)},
	    {"insert NULL address", KLIBSzListInsert(nullptr, 0, "x")},
	    {"insert NULL list", KLIBSzListInsert(&null_list, 0, "x")},
	    {"insert negative index", KLIBSzListInsert(&raw, -1, "x")},
	    {"push NULL string", KLIBSzListPush(&raw, nullptr)},
	    {"push NULL address", KLIBSzListPush(nullptr, "x")},
	    {"insert first NULL", KLIBSzListInsertFirst(&raw, nullptr)},
	    {"set past the end", KLIBSzListSet(&raw, 1, "x")},
	    {"set negative", KLIBSzListSet(&raw, -1, "x")},
	    {"set NULL string", KLIBSzListSet(&raw, 0, nullptr)},
	    {"find NULL list", KLIBSzListFind(nullptr, "a")},
	    {"find NULL string", KLIBSzListFind(raw, nullptr)},
	    {"case find NULL", KLIBSzListCaseFind(nullptr, "a")}};
	for (const Case &c : cases)
		EXPECT_EQ(c.result, -1) << c.name;
	EXPECT_EQ(raw, one.get());
	EXPECT_EQ(Items(raw), (std::vector<std::string>{"a"}));
	struct GetCase { const KLIBSZLIST *list; int idx; } gets[] = {
	    {nullptr, 0}, {raw, -1}, {raw, 1}};
	for (const GetCase &g : gets) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(SzKLIBSzListGet(g.list, g.idx), nullptr) << g.idx;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
}

TEST(ListClear, EmptiesAndKeepsModeAndSize) {
	PKLIBSZLIST list = MakeList({"b", "a"}, 1, 700);
	ListPtr owner(list);
	EXPECT_EQ(KLIBSzListClear(list), list);
	EXPECT_EQ(list->nItem, 0);
	EXPECT_EQ(list->cbAlloc, 700);
	EXPECT_EQ(list->iSortType, 1);
	EXPECT_EQ(list->cbFree, 700 - kListHeader);
	EXPECT_EQ(list->pszTop, reinterpret_cast<char *>(list) + 700);
	EXPECT_EQ(KLIBSzListClear(nullptr), nullptr);
	KLIBSzListFree(nullptr);
}

}  // namespace
