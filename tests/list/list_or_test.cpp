// Tests of the union of two string lists: every combination of sorted and unsorted
// lists, merged into the caller's list or built as a new one, and the refusals.
#include <gtest/gtest.h>

#include "kora/error.h"
#include "list/list_support.hpp"

namespace {

using kora::test::Items;
using kora::test::Join;
using kora::test::ListPtr;
using kora::test::MakeList;
using Strings = std::vector<std::string>;

struct OrCase {
	const char *name;
	Strings list;
	int list_mode;
	Strings other;
	int other_mode;
	int flags;
	Strings expected;
	int expected_mode;
};

const OrCase kOrCases[] = {
    {"unsorted into unsorted", {"a", "b"}, 0, {"b", "c", "c"}, 0, 0, {"a", "b", "c"}, 0},
    {"unsorted + unsorted, new", {"a", "b"}, 0, {"b", "c", "c"}, 0, 0x1000,
     {"a", "b", "c", "c"}, 0},
    {"sorted into unsorted", {"x", "b", "a"}, 0, {"a", "c"}, 1, 0, {"x", "b", "a", "c"}, 0},
    {"unsorted + sorted, new", {"x", "b", "a"}, 0, {"a", "c"}, 1, 0x1000,
     {"a", "c", "x", "b"}, 0},
    {"unsorted into sorted", {"a", "c"}, 1, {"d", "b", "a", "d"}, 0, 0, {"a", "b", "c", "d"}, 1},
    {"sorted + unsorted, new", {"a", "c"}, 1, {"d", "b", "a", "d"}, 0, 0x1000,
     {"a", "c", "d", "b"}, 0},
    {"sorted into sorted", {"a", "c", "e"}, 1, {"b", "c", "f"}, 1, 0,
     {"a", "b", "c", "e", "f"}, 1},
    {"sorted + sorted, new", {"a", "c", "e"}, 1, {"b", "c", "f"}, 1, 0x1000,
     {"a", "b", "c", "e", "f"}, 1},
    {"case sorted into case sorted", {"Admin", "bob"}, 0x10, {"ADMIN", "carol"}, 0x10, 0,
     {"Admin", "bob", "carol"}, 0x10},
    {"case sorted + case sorted, new", {"Admin", "bob"}, 0x10, {"ADMIN", "carol"}, 0x10, 0x1000,
     {"Admin", "bob", "carol"}, 0x10},
    {"unsorted into case sorted", {"Admin"}, 0x10, {"ADMIN", "Bob", "bob"}, 0, 0,
     {"Admin", "Bob"}, 0x10},
    {"case sorted into unsorted", {"Admin", "x"}, 0, {"ADMIN", "bob"}, 0x10, 0,
     {"x", "ADMIN", "bob"}, 0},
    {"empty other", {"b", "a"}, 0, {}, 0, 0, {"b", "a"}, 0},
    {"empty list, sorted other", {}, 0, {"a", "b"}, 1, 0x1000, {"a", "b"}, 0},
};

TEST(ListOr, UnionMatrix) {
	for (const OrCase &c : kOrCases) {
		SCOPED_TRACE(c.name);
		PKLIBSZLIST list = MakeList(c.list, c.list_mode);
		ListPtr other(MakeList(c.other, c.other_mode));
		Strings before = Items(list), other_before = Items(other.get());
		PKLIBSZLIST result = PslKLIBSzListOr(&list, other.get(), c.flags);
		ASSERT_NE(result, nullptr);
		EXPECT_EQ(Join(Items(result)), Join(c.expected));
		EXPECT_EQ(result->iSortType, c.expected_mode);
		if (c.flags == 0x1000) {
			EXPECT_NE(result, list);
			EXPECT_EQ(Items(list), before);  // read only
			KLIBSzListFree(result);
		} else {
			EXPECT_EQ(result, list);
		}
		EXPECT_EQ(Items(other.get()), other_before);
		KLIBSzListFree(list);
	}
}

TEST(ListOr, FillerItemsAreNeverCarried) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	KLIBSzListInsert(&list, 2, "a");
	ListPtr other(PslKLIBSzListAlloc(0));
	PKLIBSZLIST raw_other = other.release();
	KLIBSzListInsert(&raw_other, 1, "b");
	other.reset(raw_other);
	ListPtr fresh(PslKLIBSzListOr(&list, other.get(), 0x1000));
	EXPECT_EQ(Items(fresh.get()), (Strings{"a", "b"}));
	EXPECT_EQ(PslKLIBSzListOr(&list, other.get(), 0), list);
	EXPECT_EQ(Items(list), (Strings{"a", "b"}));
	KLIBSzListFree(list);
}

TEST(ListOr, MergingMovesTheCallersList) {
	PKLIBSZLIST list = MakeList({"a"});
	Strings many;
	for (int i = 0; i < 200; ++i)
		many.push_back("member-" + std::to_string(i));
	ListPtr other(MakeList(many, 0, 8192));
	PKLIBSZLIST result = PslKLIBSzListOr(&list, other.get(), 0);
	EXPECT_EQ(result, list);
	EXPECT_GT(list->cbAlloc, 512);
	EXPECT_EQ(list->nItem, 201);
	KLIBSzListFree(list);
}

TEST(ListOr, MergingAListWithItself) {
	struct Case { Strings items; int mode; } cases[] = {{{"b", "a", "b"}, 0}, {{"b", "a"}, 1}};
	for (const Case &c : cases) {
		PKLIBSZLIST list = MakeList(c.items, c.mode);
		Strings before = Items(list);
		EXPECT_EQ(PslKLIBSzListOr(&list, list, 0), list);
		EXPECT_EQ(Items(list), before);
		KLIBSzListFree(list);
	}
}

TEST(ListOr, Refusals) {
	ListPtr bytes(MakeList({"a"}, 1)), caseless(MakeList({"a"}, 0x10));
	PKLIBSZLIST raw = bytes.get();
	PKLIBSZLIST null_list = nullptr;
	struct Case { const char *name; PKLIBSZLIST *address; const KLIBSZLIST *other;
	              int flags; } cases[] = {
	    {"NULL address", nullptr, caseless.get(), 0},
	    {"NULL list", &null_list, caseless.get(), 0},
	    {"NULL other", &raw, nullptr, 0},
	    {"sorted in different modes", &raw, caseless.get(), 0},
	    {"sorted in different modes, new", &raw, caseless.get(), 0x1000},
	    {"unknown flags", &raw, bytes.get(), 0x2000}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		KLIBErrorSetCode(0);
		EXPECT_EQ(PslKLIBSzListOr(c.address, c.other, c.flags), nullptr);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(raw, bytes.get());
}

// A comparison error (a string the case-insensitive order cannot read) ends the
// merge walk; a new list is freed and the merged-into list stays valid.
TEST(ListOr, ComparisonErrorEndsTheWalk) {
	PKLIBSZLIST list = MakeList({"a"}, 0x10);
	ListPtr other(MakeList({"\xff"}, 0x10));
	EXPECT_EQ(PslKLIBSzListOr(&list, other.get(), 0x1000), nullptr);
	EXPECT_EQ(PslKLIBSzListOr(&list, other.get(), 0), nullptr);
	EXPECT_EQ(Items(list), (Strings{"a"}));
	KLIBSzListFree(list);
}

}  // namespace
