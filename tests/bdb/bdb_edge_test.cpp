// The database layer's edge cases, one table: reserved key lengths, control keys
// in files with duplicates, the cursor's skipping and end, the growing pair, the
// domain stamp's age and the section image key. Each case runs in its own sandbox.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "bdb/bdb_support.hpp"
#include "kora/list.h"

namespace {

using kora::test::DbPtr;
using kora::test::OpenCache;
using kora::test::Pair;
using kora::test::SetText;
using kora::test::WalkKeys;
using Strings = std::vector<std::string>;

int32_t IntOf(const Pair &pair) {
	int32_t value = 0;
	std::memcpy(&value, pair.data, sizeof value);
	return value;
}

// Gets `key` with exactly `length` bytes: 0, or -1 with the code.
int GetCode(KORABDB *db, const char *key, int length, Pair *value) {
	return KORABDbGet(db, key, length, &value->data, &value->size) == 0 ? 0 : KLIBErrorGet();
}

void SyncTimeKeyHasFifteenBytes() {
	DbPtr db = OpenCache(false);
	ASSERT_EQ(KORABDbConfSyncTimeSet(db.get(), 1700000000), 0);
	Pair value;
	EXPECT_EQ(GetCode(db.get(), "#KORA@SYNC@TIME", 16, &value), KLIB_ERR_NOT_FOUND);
	ASSERT_EQ(GetCode(db.get(), "#KORA@SYNC@TIME", 15, &value), 0);
	EXPECT_EQ(value.size, 4);
	EXPECT_EQ(IntOf(value), 1700000000);
}

// Each reserved key is found with its own length only.
void ReservedKeysKeepTheirLengths() {
	DbPtr db = OpenCache(false);
	ASSERT_EQ(KORABDbConfSyncTimeSet(db.get(), 7), 0);
	ASSERT_EQ(KORABDbDeprecatedSet(db.get(), 1), 0);
	ASSERT_EQ(KORABDbDomainExpireTimeSet(db.get()), 0);
	struct Key {
		const char *name;
		int stored;
	};
	for (Key key : {Key{"#KORA@SYNC@TIME", 15}, Key{"#KORA@DEPRECATED", 17},
	                Key{"#KORA@EXPIRE@TIME", 17}}) {
		Pair value;
		EXPECT_EQ(GetCode(db.get(), key.name, key.stored, &value), 0) << key.name;
		EXPECT_EQ(GetCode(db.get(), key.name, key.stored - 1, &value), KLIB_ERR_NOT_FOUND) << key.name;
	}
	EXPECT_EQ(KORABDbDeprecatedGet(db.get()), 1);
	EXPECT_EQ(KORABDbIsNeedToRebuild(db.get(), 7), 0);
	EXPECT_EQ(KORABDbIsNeedToRebuild(db.get(), 8), 1);
}

void ControlKeyStaysSingleOrdinaryKeyDoubles() {
	DbPtr db = OpenCache(true);
	ASSERT_EQ(SetText(db.get(), "#CURRENT_UID", "1025"), 0);
	ASSERT_EQ(SetText(db.get(), "#CURRENT_UID", "1026"), 0);
	ASSERT_EQ(SetText(db.get(), "001025", "ALICE"), 0);
	ASSERT_EQ(SetText(db.get(), "001025", "BOB"), 0);
	EXPECT_EQ(WalkKeys(db.get(), KORA_BDB_CURSOR_FIRST, 0).keys,
	          (Strings{"#CURRENT_UID", "001025", "001025"}));
	Pair value;
	ASSERT_EQ(GetCode(db.get(), "#CURRENT_UID", 12, &value), 0);
	EXPECT_EQ(value.bytes(), "1026");
	EXPECT_EQ(KORABDbDelete(db.get(), "001025", 6), 0);
	EXPECT_EQ(GetCode(db.get(), "001025", 6, &value), KLIB_ERR_NOT_FOUND);
	EXPECT_EQ(KORABDbDelete(db.get(), "001025", 6), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_FOUND);
}

// First with skipping returns the first ordinary record and leaves the type at
// next; last with skipping walks backwards past the control keys to the end.
void CursorSkipsControlKeys() {
	DbPtr db = OpenCache(false);
	for (const char *key : {"#A", "#B", "ALICE", "BOB"})
		ASSERT_EQ(SetText(db.get(), key, "v"), 0);
	Pair key, value;
	ASSERT_EQ(KORABDbCursorSetType(db.get(), KORA_BDB_CURSOR_FIRST), 0);
	ASSERT_EQ(KORABDbCursorGet(db.get(), 1, &key.data, &key.size, &value.data, &value.size), 0);
	EXPECT_EQ(key.bytes(), "ALICE");
	ASSERT_EQ(KORABDbCursorGet(db.get(), 1, &key.data, &key.size, &value.data, &value.size), 0);
	EXPECT_EQ(key.bytes(), "BOB");  // the type was left at next
	EXPECT_EQ(WalkKeys(db.get(), KORA_BDB_CURSOR_LAST, 1).keys, (Strings{"BOB", "ALICE"}));
	EXPECT_EQ(WalkKeys(db.get(), KORA_BDB_CURSOR_FIRST, 0).keys, (Strings{"#A", "#B", "ALICE", "BOB"}));
}

// A forward walk that skips control keys passes them all at once: the keys sorting
// before them (a blank, '!'), those right after ('$'), duplicates after them and
// the last byte values are all still read, in order; the walk backward reads the same.
void CursorPassesEveryControlKeyAtOnce() {
	for (bool duplicates : {false, true}) {
		DbPtr db = OpenCache(duplicates, duplicates ? "/tmp/.db.edge.dup" : "/tmp/.db.edge.single");
		for (const char *key : {" Y", "!X", "#", "#A", "#B\xff", "$", "$A", "ALICE", "ALICE", "\xff"})
			ASSERT_EQ(SetText(db.get(), key, "v"), 0) << key;
		Strings expected = {" Y", "!X", "$", "$A", "ALICE"};
		if (duplicates)
			expected.push_back("ALICE");
		expected.push_back("\xff");
		EXPECT_EQ(WalkKeys(db.get(), KORA_BDB_CURSOR_FIRST, 1).keys, expected) << duplicates;
		EXPECT_EQ(WalkKeys(db.get(), KORA_BDB_CURSOR_LAST, 1).keys, Strings(expected.rbegin(), expected.rend()))
		    << duplicates;
	}
	DbPtr only_control = OpenCache(false, "/tmp/.db.only.control");
	ASSERT_EQ(SetText(only_control.get(), "#A", "v"), 0);
	EXPECT_TRUE(WalkKeys(only_control.get(), KORA_BDB_CURSOR_FIRST, 1).keys.empty());
}

// Positioning at a key: the record at or after it; a control key there is passed
// over forward (reading it again would never end).
void CursorPositionsAtKey() {
	DbPtr db = OpenCache(false);
	for (const char *key : {"#A", "ALICE", "CAROL"})
		ASSERT_EQ(SetText(db.get(), key, "v"), 0);
	struct Case {
		const char *at;
		int skip;
		const char *found;
	};
	for (Case c : {Case{"ALICE", 0, "ALICE"}, Case{"B", 0, "CAROL"}, Case{"#A", 0, "#A"},
	               Case{"#A", 1, "ALICE"}}) {
		Pair key, value;
		key.size = static_cast<int>(std::strlen(c.at));
		key.data = strdup(c.at);
		ASSERT_EQ(KORABDbCursorSetType(db.get(), KORA_BDB_CURSOR_KEY), 0);
		ASSERT_EQ(KORABDbCursorGet(db.get(), c.skip, &key.data, &key.size, &value.data, &value.size), 0);
		EXPECT_EQ(key.bytes(), c.found) << c.at;
	}
}

void CursorEndKeepsTheLastRecord() {
	DbPtr db = OpenCache(false);
	ASSERT_EQ(SetText(db.get(), "ALICE", "first line"), 0);
	ASSERT_EQ(SetText(db.get(), "BOB", "second"), 0);
	ASSERT_EQ(SetText(db.get(), "#Z", "control"), 0);
	Pair key, value;
	ASSERT_EQ(KORABDbCursorSetType(db.get(), KORA_BDB_CURSOR_LAST), 0);
	ASSERT_EQ(KORABDbCursorGet(db.get(), 1, &key.data, &key.size, &value.data, &value.size), 0);
	ASSERT_EQ(KORABDbCursorSetType(db.get(), KORA_BDB_CURSOR_NEXT), 0);
	EXPECT_EQ(KORABDbCursorGet(db.get(), 1, &key.data, &key.size, &value.data, &value.size), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_END_OF_ENUM);
	EXPECT_EQ(key.bytes(), "BOB");
	EXPECT_EQ(value.bytes(), "second");
	// Backwards, the control key at the start is passed over and not copied either.
	EXPECT_EQ(WalkKeys(db.get(), KORA_BDB_CURSOR_LAST, 1).end_code, KLIB_ERR_END_OF_ENUM);
	ASSERT_EQ(KORABDbCursorSetType(db.get(), KORA_BDB_CURSOR_PREV), 0);
	EXPECT_EQ(KORABDbCursorGet(db.get(), 1, &key.data, &key.size, &value.data, &value.size), -1);
	EXPECT_EQ(key.bytes(), "BOB");
}

void GrowingPairSequence() {
	Pair pair;
	ASSERT_EQ(KORACheckAndRealloc(&pair.data, &pair.size, 10), 0);
	ASSERT_NE(pair.data, nullptr);
	EXPECT_EQ(pair.size, 10);
	EXPECT_EQ(pair.bytes(), std::string(10, '\0'));
	void *first = pair.data;
	EXPECT_EQ(KORACheckAndRealloc(&pair.data, &pair.size, 4), 0);
	EXPECT_EQ(pair.data, first);
	EXPECT_EQ(pair.size, 10);
	EXPECT_EQ(KORACheckAndRealloc(&pair.data, &pair.size, 0), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	// A buffer without a size is an inconsistent pair.
	int no_size = 0;
	EXPECT_EQ(KORACheckAndRealloc(&pair.data, &no_size, 4), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORACheckAndRealloc(&pair.data, &pair.size, 64), 0);
	EXPECT_EQ(pair.size, 64);
}

void StoreStamp(KORABDB *db, int32_t stamp) {
	ASSERT_EQ(KORABDbSet(db, KORA_BDB_KEY_EXPIRE_TIME, KORA_BDB_KEY_EXPIRE_TIME_LEN, &stamp, sizeof stamp), 0);
}

void DomainStampAge() {
	DbPtr db = OpenCache(false);
	EXPECT_EQ(KORABDbDomainIsNeedToRebuild(db.get()), 1);  // no stamp yet
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_FOUND);
	ASSERT_EQ(KORABDbDomainExpireTimeSet(db.get()), 0);
	EXPECT_EQ(KORABDbDomainIsNeedToRebuild(db.get()), 0);
	const auto now = static_cast<int32_t>(std::time(nullptr));
	struct Case {
		int32_t age;
		int rebuild;
	};
	for (Case c : {Case{290, 0}, Case{301, 1}, Case{86400, 1}, Case{-600, 1}}) {
		StoreStamp(db.get(), now - c.age);
		EXPECT_EQ(KORABDbDomainIsNeedToRebuild(db.get()), c.rebuild) << "age " << c.age;
	}
	Pair stamp;
	ASSERT_EQ(KORABDbDomainExpireTimeGet(db.get(), &stamp.data), 0);
	EXPECT_EQ(IntOf(stamp), now + 600);
	// A value that is not a 32-bit integer is not read as one.
	ASSERT_EQ(SetText(db.get(), KORA_BDB_KEY_EXPIRE_TIME, "1"), 0);
	EXPECT_EQ(KORABDbDomainIsNeedToRebuild(db.get()), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
}

void SectionImageUnderUpperCasedKey() {
	DbPtr db = OpenCache(false);
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	ASSERT_EQ(KLIBSzListPush(&list, "global"), 0);
	ASSERT_EQ(KLIBSzListPush(&list, "workgroup = HOME"), 1);
	ASSERT_EQ(KORAListDBSet(db.get(), "global", list), 0);
	ASSERT_EQ(KLIBSzListPush(&list, "security = user"), 2);
	ASSERT_EQ(KORAListDBSet(db.get(), "global", list), 0);  // replaces the first image
	Pair image;
	EXPECT_EQ(GetCode(db.get(), "#GLOBAL", 7, &image), KLIB_ERR_NOT_FOUND);
	ASSERT_EQ(GetCode(db.get(), "#GLOBAL", 8, &image), 0);
	PKLIBSZLIST back = KORAListDBUnpack(image.data, image.size);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->nItem, 3);
	EXPECT_STREQ(SzKLIBSzListGet(back, 2), "security = user");
	EXPECT_EQ(WalkKeys(db.get(), KORA_BDB_CURSOR_FIRST, 0).keys.size(), 1u);
	KLIBSzListFree(back);
	KLIBSzListFree(list);
}

struct EdgeCase {
	const char *name;
	std::function<void()> check;
};

const EdgeCase kEdgeCases[] = {
    {"SyncTimeKeyHasFifteenBytes", SyncTimeKeyHasFifteenBytes},
    {"ReservedKeysKeepTheirLengths", ReservedKeysKeepTheirLengths},
    {"ControlKeyStaysSingleOrdinaryKeyDoubles", ControlKeyStaysSingleOrdinaryKeyDoubles},
    {"CursorSkipsControlKeys", CursorSkipsControlKeys},
    {"CursorPositionsAtKey", CursorPositionsAtKey},
    {"CursorPassesEveryControlKeyAtOnce", CursorPassesEveryControlKeyAtOnce},
    {"CursorEndKeepsTheLastRecord", CursorEndKeepsTheLastRecord},
    {"GrowingPairSequence", GrowingPairSequence},
    {"DomainStampAge", DomainStampAge},
    {"SectionImageUnderUpperCasedKey", SectionImageUnderUpperCasedKey},
};

void PrintTo(const EdgeCase &edge, std::ostream *out) { *out << edge.name; }

class BdbEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(BdbEdge, Holds) { GetParam().check(); }

std::string CaseName(const testing::TestParamInfo<EdgeCase> &edge) { return edge.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, BdbEdge, testing::ValuesIn(kEdgeCases), CaseName);

}  // namespace
