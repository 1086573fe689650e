// Tests of the database image of a string list: the round trip, the image's layout
// (offsets in place of pointers), and the refusal of wrong lengths and corrupt
// images.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "kora/error.h"
#include "list/list_support.hpp"

namespace {

using kora::test::Items;
using kora::test::kListHeader;
using kora::test::ListPtr;
using kora::test::MakeList;
using Strings = std::vector<std::string>;

const size_t kPtr = sizeof(void *);

struct ImageFree {
	void operator()(void *image) const noexcept { std::free(image); }
};
using ImagePtr = std::unique_ptr<void, ImageFree>;

std::uintptr_t WordAt(const void *image, size_t offset) {
	std::uintptr_t value;
	std::memcpy(&value, static_cast<const char *>(image) + offset, sizeof value);
	return value;
}

void PutWord(void *image, size_t offset, std::uintptr_t value) {
	std::memcpy(static_cast<char *>(image) + offset, &value, sizeof value);
}

void PutInt(void *image, size_t offset, int value) {
	std::memcpy(static_cast<char *>(image) + offset, &value, sizeof value);
}

// A list with a filler item, dead bytes, a grown block and mode 0.
PKLIBSZLIST SampleList() {
	PKLIBSZLIST list = MakeList({"alpha", "beta"});
	KLIBSzListInsert(&list, 3, "delta");
	SzKLIBSzListRemoveFirst(list);
	KLIBSzListPush(&list, std::string(500, 'g').c_str());
	return list;
}

TEST(ListDb, RoundTripKeepsItemsModeAndFreeSpace) {
	PKLIBSZLIST sorted = MakeList({"b", "a"}, 0x10);
	PKLIBSZLIST lists[] = {SampleList(), sorted, PslKLIBSzListAlloc(0)};
	for (PKLIBSZLIST list : lists) {
		SCOPED_TRACE(list->nItem);
		ImagePtr image(KORAListDBPack(list, list->cbAlloc));
		ASSERT_NE(image, nullptr);
		ListPtr back(KORAListDBUnpack(image.get(), list->cbAlloc));
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(Items(back.get()), Items(list));
		EXPECT_EQ(back->iSortType, list->iSortType);
		EXPECT_EQ(back->cbFree, list->cbFree);
		EXPECT_EQ(back->cbAlloc, list->cbAlloc);
		for (int i = 0; i < list->nItem; ++i)
			EXPECT_EQ(back->rgszItem[i] == back->szEmpty, list->rgszItem[i] == list->szEmpty);
		// The rebuilt list works on: it grows and sorts.
		PKLIBSZLIST raw = back.release();
		EXPECT_GE(KLIBSzListPush(&raw, std::string(600, 'x').c_str()), 0);
		back.reset(raw);
		KLIBSzListFree(list);
	}
}

TEST(ListDb, ImageHoldsOffsetsInPlaceOfPointers) {
	ListPtr list(SampleList());
	const char *base = reinterpret_cast<const char *>(list.get());
	ImagePtr image(KORAListDBPack(list.get(), list->cbAlloc));
	ASSERT_NE(image, nullptr);
	int words[4];
	std::memcpy(words, image.get(), sizeof words);
	EXPECT_EQ(words[0], list->cbAlloc);
	EXPECT_EQ(words[1], list->nItem);
	EXPECT_EQ(words[2], list->cbFree);
	EXPECT_EQ(words[3], list->iSortType);
	EXPECT_EQ(WordAt(image.get(), 16), static_cast<std::uintptr_t>(list->pszTop - base));
	EXPECT_EQ(WordAt(image.get(), 16 + kPtr), static_cast<std::uintptr_t>(list->cbAlloc - 1));
	for (int i = 0; i < list->nItem; ++i)
		EXPECT_EQ(WordAt(image.get(), kListHeader + i * kPtr),
		          static_cast<std::uintptr_t>(list->rgszItem[i] - base));
	const char *bytes = static_cast<const char *>(image.get());
	EXPECT_EQ(0, std::memcmp(bytes + (list->pszTop - base), list->pszTop,
	                         list->cbAlloc - (list->pszTop - base)));
}

TEST(ListDb, PackRefusesOtherLengths) {
	ListPtr list(MakeList({"a"}));
	struct Case { const KLIBSZLIST *list; int length; } cases[] = {
	    {nullptr, 512}, {list.get(), 0}, {list.get(), 511}, {list.get(), 513}, {list.get(), -1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.length);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORAListDBPack(c.list, c.length), nullptr);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
}

TEST(ListDb, UnpackRefusesBadArguments) {
	char byte = 0;
	struct Case { const void *image; int length; } cases[] = {
	    {nullptr, 512}, {&byte, 0}, {&byte, -4}};
	for (const Case &c : cases) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORAListDBUnpack(c.image, c.length), nullptr);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
}

// Each case damages a good image of SampleList (two live items, one filler) in one
// way; every damaged image is refused with 0x4000.
TEST(ListDb, UnpackRefusesCorruptImages) {
	ListPtr list(SampleList());
	const int size = list->cbAlloc;
	const size_t top = 16, empty = 16 + kPtr, item0 = kListHeader;
	struct Case {
		const char *name;
		int length;  // 0: the image's own length
		std::function<void(void *)> damage;
	} cases[] = {
	    {"cut short", size - 8, [](void *) {}},
	    {"longer than its size", 0, [&](void *i) { PutInt(i, 0, size + 8); }},
	    {"shorter than a header", kListHeader, [](void *) {}},
	    {"negative item count", 0, [](void *i) { PutInt(i, 4, -1); }},
	    {"item count past the block", 0, [](void *i) { PutInt(i, 4, 1 << 28); }},
	    {"free count disagrees", 0, [](void *i) { PutInt(i, 8, 4); }},
	    {"negative free count", 0, [](void *i) { PutInt(i, 8, -100); }},
	    {"pool top moved", 0, [&](void *i) { PutWord(i, top, WordAt(i, top) + 1); }},
	    {"empty string elsewhere", 0, [&](void *i) { PutWord(i, empty, 0); }},
	    {"no final NUL", 0, [&](void *i) { static_cast<char *>(i)[size - 1] = 'x'; }},
	    {"item past the block", 0, [&](void *i) { PutWord(i, item0, size); }},
	    {"item far away", 0, [&](void *i) { PutWord(i, item0, UINTPTR_MAX - 3); }},
	    {"item into the header", 0, [&](void *i) { PutWord(i, item0, 2); }},
	    {"item into the free gap", 0, [&](void *i) { PutWord(i, item0, WordAt(i, top) - 1); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ImagePtr image(KORAListDBPack(list.get(), size));
		ASSERT_NE(image, nullptr);
		c.damage(image.get());
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORAListDBUnpack(image.get(), c.length ? c.length : size), nullptr);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	}
}

}  // namespace
