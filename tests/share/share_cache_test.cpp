// The share cache's handle: opened and built, rebuilt when smb.conf changes or the
// file is damaged, reopened after another process rebuilt it, its writers' guard,
// the store, delete and existence rules, and the record buffer a walk reuses.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/hash.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"

namespace {

using namespace kora::test;

const char kCache[] = "/tmp/.db.korashare.0966";
const char kSmbConf[] = "/usr/kora/etc/smb.conf";

std::string WithShares(std::initializer_list<const char *> names) {
	std::string conf = kGlobalSection;
	for (const char *name : names)
		conf += std::string("[") + name + "]\npath=/volume1/" + name + "\nguest ok=no\nwriteable=no\n";
	return conf;
}

TEST(ShareCache, OpenBuildsThenOpens) {
	WriteShareFixture(WithShares({"Music", "photo"}));
	KORASHAREDB *db = nullptr;
	EXPECT_EQ(KORAShareDBOpenFile(&db, kCache), 1);
	EXPECT_EQ(KORAShareDBOpenFile(&db, kCache), 0);
	EXPECT_EQ(KORAShareDBCheckAndRebuild(&db), 0);
	EXPECT_EQ(ShareNames(db), (std::vector<std::string>{"Music", "photo"}));
	EXPECT_EQ(KORAShareDBClose(db), 0);
	EXPECT_EQ(KORAShareDBClose(nullptr), -1);
	struct stat st;
	ASSERT_EQ(stat(kCache, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
}

struct StaleCase {
	const char *name;
	void (*spoil)();
	std::vector<std::string> names;  // after the next open
	const char *log;                 // what the check logs, or nullptr
};

const StaleCase kStale[] = {
    {"CutTo4096Bytes", [] { ASSERT_EQ(truncate(kCache, 4096), 0); }, {"Music", "photo"},
     "st_size(/tmp/.db.korashare.0966)=4096, so rebuild db."},
    {"SmbConfEdited", [] { WriteFile(kSmbConf, WithShares({"Music", "photo", "video"})); },
     {"Music", "photo", "video"}, nullptr},
    {"CacheDeleted", [] { ASSERT_EQ(unlink(kCache), 0); }, {"Music", "photo"}, nullptr},
};

void PrintTo(const StaleCase &c, std::ostream *out) { *out << c.name; }

class StaleCache : public testing::TestWithParam<StaleCase> {};

TEST_P(StaleCache, IsRebuiltFromSmbConf) {
	WriteShareFixture(WithShares({"Music", "photo"}));
	ASSERT_TRUE(ShareDb(KORAShareDBOpenDefault()));
	GetParam().spoil();
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	EXPECT_EQ(ShareNames(db.get()), GetParam().names);
	if (GetParam().log != nullptr) {
		EXPECT_TRUE(SyslogContains(GetParam().log));
	}
	KORASHAREDB *handle = db.release();
	EXPECT_EQ(KORAShareDBCheckAndRebuild(&handle), 0);
	db.reset(handle);
}

INSTANTIATE_TEST_SUITE_P(Damage, StaleCache, testing::ValuesIn(kStale), CaseName());

// Another process rebuilds the cache under an open handle: the handle finds its file
// replaced at its next check and reopens the live one.
TEST(ShareCache, HandleOnAReplacedFileReopens) {
	WriteShareFixture(WithShares({"Music"}));
	KORASHAREDB *db = KORAShareDBOpenDefault();
	ASSERT_NE(db, nullptr);
	WriteFile(kSmbConf, WithShares({"Music", "photo"}));
	EXPECT_EQ(RunInChild([] {
		          ShareDb other(KORAShareDBOpenDefault());
		          return other && ShareNames(other.get()).size() == 2 ? 0 : 1;
	          }),
	          0);
	EXPECT_EQ(KORABDbDeprecatedGet(db->pShareDB), 1);
	EXPECT_EQ(KORAShareDBCheckAndRebuild(&db), 1);
	EXPECT_EQ(ShareNames(db), (std::vector<std::string>{"Music", "photo"}));
	KORAShareDBClose(db);
}

// smb.conf edited behind an open handle: writers refuse, so the dump cannot write
// the older cache over the newer file.
TEST(ShareCache, WritersRefuseACacheSmbConfMovedAwayFrom) {
	WriteShareFixture(WithShares({"Music"}));
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ShareRecord music = GetShare(db.get(), "MUSIC");
	ASSERT_TRUE(music);
	WriteFile(kSmbConf, WithShares({"Music", "photo"}));
	EXPECT_EQ(KORAShareDBSet(db.get(), "MUSIC", music.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_BDB_ERR_STALE);
	EXPECT_EQ(KORAShareDBDelete(db.get(), "Music"), -1);
	EXPECT_EQ(KORAShareDBDump(db.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_BDB_ERR_STALE);
	EXPECT_EQ(ReadFile(kSmbConf), WithShares({"Music", "photo"}));
}

TEST(ShareCache, StoreRules) {
	WriteShareFixture(WithShares({"MUSIC"}));
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ShareRecord share = GetShare(db.get(), "MUSIC");
	ASSERT_TRUE(share);
	share->szName = const_cast<char *>("Music");
	EXPECT_EQ(KORAShareDBSet(db.get(), nullptr, share.get()), -1);  // a new share of a taken name
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_EXISTS);
	share->szPath = const_cast<char *>("share");
	EXPECT_EQ(KORAShareDBSet(db.get(), "MUSIC", share.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_BAD_PATH);
	EXPECT_STREQ(GetShare(db.get(), "MUSIC")->szPath, "/volume1/MUSIC");
	share->szPath = const_cast<char *>("/volume2/music");
	EXPECT_EQ(KORAShareDBSet(db.get(), "MUSIC", share.get()), 0);
	EXPECT_STREQ(GetShare(db.get(), "MUSIC")->szName, "Music");
	share->szName = const_cast<char *>("bad/name");
	EXPECT_EQ(KORAShareDBSet(db.get(), "MUSIC", share.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_BAD_NAME);
	EXPECT_EQ(KORAShareDBDelete(db.get(), "music"), 0);
	EXPECT_EQ(KORAShareDBDelete(db.get(), "music"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_FOUND);
	EXPECT_TRUE(ShareNames(db.get()).empty());
}

TEST(ShareCache, ExistenceCopiesTheNameWhenItFits) {
	WriteShareFixture(WithShares({"Music"}));
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	char name[16];
	EXPECT_EQ(KORAShareDBCheckExists(db.get(), "MUSIC", 5, name, 16), 1);
	EXPECT_STREQ(name, "Music");
	EXPECT_EQ(KORAShareDBCheckExists(db.get(), "MUSIC", 5, name, 3), 0);
	EXPECT_EQ(KORAShareDBCheckExists(db.get(), "MUSIC", 5, nullptr, 0), 1);
	EXPECT_EQ(KORAShareDBCheckExists(db.get(), "VIDEO", 5, nullptr, 0), 0);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_NOT_FOUND);
	EXPECT_EQ(KORAShareDBCheckExists(db.get(), "MUSIC", 5, nullptr, 4), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// One record buffer serves a whole walk: it grows only for a larger record, and its
// cbAlloc then shows the buffer's size.
TEST(ShareCache, WalkReusesOneRecord) {
	WriteShareFixture(std::string(kGlobalSection) + "[a]\npath=/volume1/a\ncomment=" + std::string(100, 'x') +
	                  "\n[b]\npath=/b\n[c]\npath=/volume1/c\ncomment=" + std::string(300, 'y') + "\n");
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	KORASHARE *share = nullptr;
	std::vector<int> sizes, made;
	while (KORAShareDBCursorGet(db.get(), &share) == 0) {
		sizes.push_back(share->cbAlloc);
		made.push_back(share->cbRecord);
	}
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_END_OF_ENUM);
	ASSERT_EQ(sizes.size(), 3u);
	EXPECT_EQ(sizes[1], sizes[0]);  // b is smaller than a: the buffer stays
	EXPECT_LT(made[1], sizes[1]);
	EXPECT_GT(sizes[2], sizes[1]);
	EXPECT_EQ(sizes[2], made[2]);
	KORAShareFree(share);
}

TEST(ShareCache, RecordMadeAndPacked) {
	KORASHARE in{};
	in.szName = const_cast<char *>("Music");
	in.szPath = const_cast<char *>("/volume1/music");
	in.szWriteList = const_cast<char *>("alice");
	in.fType = SHARE_FTYPE_NO_GUEST;
	in.fBrowseable = 1;
	KORASHARE *share = KORAShareAlloc(&in);
	ASSERT_NE(share, nullptr);
	const char *block = reinterpret_cast<const char *>(share);
	EXPECT_EQ(share->szName + 6, block + share->cbAlloc);  // the name ends on the last byte
	EXPECT_EQ(share->szComment, block + share->cbAlloc - 1);
	EXPECT_EQ(share->cbAlloc, static_cast<int>(sizeof(KORASHARE) + 6 + 15 + 6));
	void *packed = KORAShareDBPack(share);
	ASSERT_NE(packed, nullptr);
	KORASHARE *back = nullptr;
	ASSERT_EQ(KORAShareDBUnPack(packed, &back), 0);
	EXPECT_STREQ(back->szName, "Music");
	EXPECT_STREQ(back->szWriteList, "alice");
	EXPECT_STREQ(back->szReadList, "");
	EXPECT_EQ(back->fType, SHARE_FTYPE_NO_GUEST);
	free(packed);
	KORAShareFree(back);
	KORAShareFree(share);
	in.fBrowseable = -1;
	EXPECT_EQ(KORAShareAlloc(&in), nullptr);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

TEST(ShareCache, GuestPairAndType) {
	EXPECT_EQ(ShareFTypeGetFromConf("yes", "yes"), 2);
	EXPECT_EQ(ShareFTypeGetFromConf("yes", "no"), 1);
	EXPECT_EQ(ShareFTypeGetFromConf("no", "no"), 4);
	EXPECT_EQ(ShareFTypeGetFromConf("no", "yes"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_SYSTEM);
	EXPECT_EQ(ShareFTypeGetFromConf("Yes", "no"), -1);
	EXPECT_EQ(ShareFTypeGetFromConf(nullptr, "no"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	char guest[4], write[4];
	EXPECT_EQ(ShareFTypeSetToConf(7, guest, write, 4, 4), 0);
	EXPECT_STREQ(guest, "no");
	EXPECT_EQ(ShareFTypeSetToConf(3, guest, write, 4, 4), 0);
	EXPECT_STREQ(write, "yes");
	EXPECT_EQ(ShareFTypeSetToConf(8, guest, write, 4, 4), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_BAD_TYPE);
	EXPECT_EQ(ShareFTypeSetToConf(1, guest, write, 3, 4), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(ShareSectionTypeGet("PRINTERS"), 1);
	EXPECT_EQ(ShareSectionTypeGet("homes"), 0);
	char list[] = "bob,alice,bob,Bob,,alice";  // repeats dropped, case kept apart, slot order
	EXPECT_EQ(RemoveSameUsers(list), 1);
	EXPECT_STREQ(list, "Bob,bob,alice");
	char empty[] = "";
	EXPECT_EQ(RemoveSameUsers(empty), 0);
}

// What RemoveSameUsers has always given: each name set into a string hash made with
// KLIBSzHashAlloc(1024), the keys then read in slot order.
std::string ThroughTheHash(const std::string &list) {
	PKLIBSZHASH hash = KLIBSzHashAlloc(1024);
	EXPECT_NE(hash, nullptr);
	for (size_t start = 0; start <= list.size();) {
		size_t comma = std::min(list.find(',', start), list.size());
		std::string name = list.substr(start, comma - start);
		if (!name.empty()) {
			EXPECT_GE(KLIBSzHashSetValue(&hash, name.c_str(), ""), 0);
		}
		start = comma + 1;
	}
	std::string out;
	for (int i = 0; i < hash->nSlot; ++i)
		if (hash->rgSlot[i].szKey != nullptr)
			out.append(out.empty() ? "" : ",").append(hash->rgSlot[i].szKey);
	KLIBSzHashFree(hash);
	return out;
}

// Lists of every shape a share's valid users take, and those that make the table
// grow (more than 23 names, or names that fill its 1,024 bytes): the same names in
// the same order as the table gives.
TEST(RemoveSameUsers, KeepsTheTableSlotOrderForEveryList) {
	std::vector<std::string> lists = {
	    "a", "a,a", ",,a,,", "bob,alice,bob,Bob,,alice", "@staff,+staff,&staff,@Staff", "@CORP\\domain users,CORP\\bob",
	    std::string(1021, 'x'), std::string(1021, 'x') + ",y", std::string(1022, 'x'), std::string(600, 'x') + "," + std::string(500, 'y'),
	};
	std::mt19937 random(36);
	const std::string letters = "abcABC@+&_.0";
	for (int round = 0; round < 4000; ++round) {
		std::vector<std::string> pool;
		const size_t distinct = random() % 40, longest = round % 4 == 0 ? 300 : 12;
		for (size_t i = 0; i < distinct; ++i) {
			std::string name(1 + random() % longest, ' ');
			for (char &c : name)
				c = letters[random() % letters.size()];
			pool.push_back(name);
		}
		std::string list;
		for (size_t i = 0, entries = random() % 60; i < entries; ++i) {
			list += (i > 0 ? "," : "");
			if (!pool.empty() && random() % 8 != 0)
				list += pool[random() % pool.size()];  // some entries left empty
		}
		lists.push_back(list);
	}
	for (const std::string &list : lists) {
		std::vector<char> buffer(list.begin(), list.end());
		buffer.push_back('\0');
		ASSERT_EQ(RemoveSameUsers(buffer.data()), list.empty() ? 0 : 1) << list;
		ASSERT_STREQ(buffer.data(), ThroughTheHash(list).c_str()) << list;
	}
}

}  // namespace
