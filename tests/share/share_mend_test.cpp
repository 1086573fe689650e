// The faults the share cache mends, one table each: sections the cache cannot hold as
// a share are kept as written (never dropped); a missing or unknown guest pair gives
// no guest access; a failed clean-up keeps the "invalid users" list; "@users" is a
// whole list entry; text that would add a line to smb.conf is refused; a rename
// never lands on another share; a corrupt entry is reported, never read past.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kora/bdb.h"
#include "kora/error.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"

namespace {

using namespace kora::test;

const char kSmbConf[] = "/usr/kora/etc/smb.conf";

struct SectionCase {
	const char *name;
	const char *header;   // "[notes]"
	const char *section;  // the lines after the header, as written
	const char *key;      // the share's key when it is stored, nullptr when kept as written
	const char *log;      // part of a message the build logs
	const char *invalid;  // the stored "invalid users" (nullptr: not looked at)
	const char *write;    // the stored "write list" (nullptr: not looked at)
};

const SectionCase kSections[] = {
    {"CommentInsideAShare", "[notes]", "path=/volume1/notes\n# a note\n; another\n\tguest ok=no\n\twriteable=no\n",
     "NOTES", nullptr, nullptr, nullptr},
    {"NoGuestKeys", "[plain]", "path=/volume1/plain\n", "PLAIN", "unknown error!! guest ok = NULL, writeable = NULL",
     nullptr, nullptr},
    {"NoYesPair", "[rw]", "path=/volume1/rw\nguest ok = no\nwriteable = yes\nwrite list = bob\n", "RW",
     "unknown error!! guest ok = no, writeable = yes", nullptr, "bob"},
    {"UsersPrefixOfAGroup", "[team]", "path=/volume1/team\nread list=@users2\nguest ok=no\nwriteable=no\n", "TEAM",
     nullptr, nullptr, nullptr},
    {"FailedCleanUp", "[deny]",
     "path=/volume1/deny\ninvalid users=bob,\xff\xfe\nwrite list=alice,\xff\nguest ok=no\nwriteable=no\n", "DENY",
     "KORAUserGetValidUserList2 error. sz[0]=[bob,\xff\xfe]", "bob,\xff\xfe", ""},
    {"DollarName", "[admin$]", "path=/volume1/admin\nguest ok=no\nwriteable=no\n", nullptr,
     "section [admin$] kept as written", nullptr, nullptr},
    {"LineWithoutEquals", "[odd]", "path=/volume1/odd\nnot a key line\n", nullptr,
     "Failed to set section data. section[odd], koraerr=0x0D00", nullptr, nullptr},
    {"NoPath", "[nopath]", "comment=somewhere\n", nullptr, "section [nopath] kept as written", nullptr, nullptr},
    {"NoKeys", "[bare]", "\n", nullptr, "section [bare] kept as written", nullptr, nullptr},
    {"NameTooLong", "[a-name-of-thirty-three-characters]", "path=/volume1/long\n", nullptr,
     "ShareAllocFromConf [a-name-of-thirty-three-characters] failed. koraerr=0x1200", nullptr, nullptr},
};

void PrintTo(const SectionCase &c, std::ostream *out) { *out << c.name; }

class Section : public testing::TestWithParam<SectionCase> {};

// Built, dumped, changed and dumped again: the section is never lost, comes back as
// written while unchanged, and never gives guests access.
TEST_P(Section, IsNeverLostNorOpenedToGuests) {
	const SectionCase &c = GetParam();
	const std::string section = std::string(c.header) + "\n" + c.section;
	const std::string music = "[music]\n\tpath=/volume1/music\n\tguest ok=no\n\twriteable=no\n";
	WriteShareFixture(std::string(kGlobalSection) + section + music);
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db) << std::hex << KLIBErrorGet();
	if (c.log != nullptr) {
		EXPECT_TRUE(SyslogContains(c.log)) << c.log;
	}
	ShareRecord share = c.key != nullptr ? GetShare(db.get(), c.key) : ShareRecord();
	EXPECT_EQ(share != nullptr, c.key != nullptr);
	if (share) {
		EXPECT_EQ(share->fType, SHARE_FTYPE_NO_GUEST);
		if (c.invalid != nullptr) {
			EXPECT_STREQ(share->szInvalidUsers, c.invalid);
		}
		if (c.write != nullptr) {
			EXPECT_STREQ(share->szWriteList, c.write);
		}
	}
	ASSERT_TRUE(ChangeComment(db.get(), "MUSIC", "changed"));
	ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	const std::string dumped = ReadFile(kSmbConf);
	EXPECT_EQ(SectionOf(dumped, c.header), section);
	if (c.key == nullptr) {
		EXPECT_LT(dumped.find(section), dumped.find("[music]")) << "kept sections keep their place";
		return;
	}
	ASSERT_TRUE(ChangeComment(db.get(), c.key, "changed"));
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	const std::string block = SectionOf(ReadFile(kSmbConf), c.header);
	EXPECT_NE(block.find("\tguest ok=no\n"), std::string::npos) << block;
	EXPECT_NE(block.find("\twriteable=no\n"), std::string::npos) << block;
}

INSTANTIATE_TEST_SUITE_P(Mends, Section, testing::ValuesIn(kSections), CaseName());

// ---- Refused text -----------------------------------------------------------------------

struct RefusedCase {
	const char *name;
	char *KORASHARE::*field;
	const char *value;
};

const RefusedCase kRefused[] = {
    {"NewlineInComment", &KORASHARE::szComment, "first\n[evil]\npath=/"},
    {"CarriageReturnInComment", &KORASHARE::szComment, "a\rb"},
    {"NewlineInPath", &KORASHARE::szPath, "/volume1/x\nguest ok=yes"},
    {"BackslashEndingThePath", &KORASHARE::szPath, "/volume1/x\\"},
    {"NewlineInInvalidUsers", &KORASHARE::szInvalidUsers, "bob\n"},
    {"NewlineInWriteList", &KORASHARE::szWriteList, "bob\nguest ok=yes"},
    {"NewlineInReadList", &KORASHARE::szReadList, "\nbob"},
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

// The cache of the one share "music" opened into *db, and its record.
void OpenMusic(ShareDb *db, ShareRecord *music) {
	WriteShareFixture(std::string(kGlobalSection) + "[music]\npath=/volume1/music\nguest ok=no\nwriteable=no\n");
	db->reset(KORAShareDBOpenDefault());
	ASSERT_TRUE(*db);
	*music = GetShare(db->get(), "MUSIC");
	ASSERT_TRUE(*music);
}

class RefusedText : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedText, LeavesTheCacheAsItWas) {
	ShareDb db;
	ShareRecord music;
	ASSERT_NO_FATAL_FAILURE(OpenMusic(&db, &music));
	const std::vector<std::string> before = CacheRecords("/tmp/.db.korashare.0966", false);
	std::string value = GetParam().value;
	music.get()->*GetParam().field = value.data();
	EXPECT_EQ(KORAShareAlloc(music.get()), nullptr);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORAShareDBSet(db.get(), "MUSIC", music.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORAShareDBSet(db.get(), nullptr, music.get()), -1);
	EXPECT_EQ(CacheRecords("/tmp/.db.korashare.0966", false), before);
}

INSTANTIATE_TEST_SUITE_P(Mends, RefusedText, testing::ValuesIn(kRefused), CaseName());

// ---- Names of smb.conf's own sections -----------------------------------------------------

// "global", "home" and "printers" (any case) name sections the cache keeps as lines: a
// share stored under one would be dumped as a second such section, whose share keys
// ("valid users=nobody,nobody", "guest ok" ...) would then apply to every share.
struct SpecialNameCase {
	const char *name;
	const char *old_name;  // nullptr: a new share
	const char *new_name;
};

const SpecialNameCase kSpecialNames[] = {
    {"NewGlobal", nullptr, "Global"},
    {"NewHome", nullptr, "HOME"},
    {"RenameToPrinters", "music", "printers"},
};

void PrintTo(const SpecialNameCase &c, std::ostream *out) { *out << c.name; }

class SpecialName : public testing::TestWithParam<SpecialNameCase> {};

TEST_P(SpecialName, IsNoShareName) {
	const SpecialNameCase &c = GetParam();
	ShareDb db;
	ShareRecord music;
	ASSERT_NO_FATAL_FAILURE(OpenMusic(&db, &music));
	const std::vector<std::string> before = CacheRecords("/tmp/.db.korashare.0966", false);
	std::string name = c.new_name;
	music->szName = name.data();
	EXPECT_EQ(KORAShareDBSet(db.get(), c.old_name, music.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_BAD_NAME);
	EXPECT_EQ(CacheRecords("/tmp/.db.korashare.0966", false), before);
	ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kSmbConf).find("[" + name + "]\n\tinvalid users="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Mends, SpecialName, testing::ValuesIn(kSpecialNames), CaseName());

// Comments with quotes anywhere come back as they were stored.
TEST(ShareMend, CommentQuotingReadsBack) {
	WriteShareFixture(std::string(kGlobalSection) + "[music]\npath=/volume1/music\nguest ok=no\nwriteable=no\n");
	const char *const comments[] = {"say \"hi\"", "\"quoted\"", "ends with \"", "\"", "", " padded ", "a\\"};
	for (const char *comment : comments) {
		ShareDb db(KORAShareDBOpenDefault());
		ASSERT_TRUE(db);
		ASSERT_TRUE(ChangeComment(db.get(), "MUSIC", comment)) << comment;
		ASSERT_EQ(KORAShareDBDump(db.get()), 0);
		db.reset();
		ASSERT_EQ(unlink("/tmp/.db.korashare.0966"), 0);
		ShareDb rebuilt(KORAShareDBOpenDefault());
		ASSERT_TRUE(rebuilt);
		ShareRecord music = GetShare(rebuilt.get(), "MUSIC");
		ASSERT_TRUE(music);
		EXPECT_STREQ(music->szComment, comment);
	}
}

// An "invalid users" list whose clean-up failed keeps every entry in its list form
// (no "nobody", quotes gone), so that the block a dump writes of it reads back to
// the same list, and dumps again to the same bytes: it never grows by a "nobody"
// pair or a layer of quotes a dump, and an entry holding ';' stays whole.
TEST(ShareMend, FailedCleanUpListReadsBackFromItsDump) {
	WriteShareFixture(std::string(kGlobalSection) +
	                  "[deny]\npath=/volume1/deny\ninvalid users=nobody,\"john \xff\",bob,\"x;y\xfe\",nobody\n"
	                  "guest ok=no\nwriteable=no\n");
	const char kListForm[] = "john \xff,bob,x;y\xfe";
	std::string dumped;
	for (int round = 0; round < 2; ++round) {
		SCOPED_TRACE(round);
		ShareDb db(KORAShareDBOpenDefault());
		ASSERT_TRUE(db) << std::hex << KLIBErrorGet();
		ShareRecord deny = GetShare(db.get(), "DENY");
		ASSERT_TRUE(deny);
		EXPECT_STREQ(deny->szInvalidUsers, kListForm);
		ASSERT_TRUE(ChangeComment(db.get(), "DENY", "changed"));  // the dump writes its block
		ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
		const std::string text = ReadFile(kSmbConf);
		EXPECT_NE(text.find("\tinvalid users=nobody,\"john \xff\",bob,\"x;y\xfe\",nobody\n"), std::string::npos)
		    << text;
		if (round == 1) {
			EXPECT_EQ(text, dumped);
		}
		dumped = text;
		db.reset();
		ASSERT_EQ(unlink("/tmp/.db.korashare.0966"), 0);  // built afresh from the dump
	}
}

// ---- Renames ------------------------------------------------------------------------------

const char kTwoShares[] =
    "[music]\npath=/volume1/music\nguest ok=no\nwriteable=no\n"
    "[photo]\npath=/volume1/photo\nguest ok=yes\nwriteable=no\n";

// The cache of the two shares opened into *db, and the record of "music" from it.
void OpenTwoShares(ShareDb *db, ShareRecord *music) {
	WriteShareFixture(std::string(kGlobalSection) + kTwoShares);
	db->reset(KORAShareDBOpenDefault());
	ASSERT_TRUE(*db);
	*music = GetShare(db->get(), "MUSIC");
	ASSERT_TRUE(*music);
}

TEST(ShareMend, RenameOntoAnotherShareIsRefused) {
	ShareDb db;
	ShareRecord music;
	ASSERT_NO_FATAL_FAILURE(OpenTwoShares(&db, &music));
	const std::vector<std::string> before = CacheRecords("/tmp/.db.korashare.0966", false);
	music->szName = const_cast<char *>("Photo");
	EXPECT_EQ(KORAShareDBSet(db.get(), "music", music.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_EXISTS);
	EXPECT_EQ(CacheRecords("/tmp/.db.korashare.0966", false), before);
}

// A rename whose store fails (the file opened read-only under the handle) leaves
// the share where it was: the new entry is stored before the old one goes.
TEST(ShareMend, RenameWhoseStoreFailsKeepsTheShare) {
	ShareDb db;
	ShareRecord music;
	ASSERT_NO_FATAL_FAILURE(OpenTwoShares(&db, &music));
	const std::vector<std::string> before = CacheRecords("/tmp/.db.korashare.0966", false);
	KORABDbClose(db->pShareDB);
	db->pShareDB = KORABDbOpen("/tmp/.db.korashare.0966", O_RDONLY, 0);
	ASSERT_NE(db->pShareDB, nullptr);
	music->szName = const_cast<char *>("audio");
	EXPECT_EQ(KORAShareDBSet(db.get(), "music", music.get()), -1);
	db.reset();
	EXPECT_EQ(CacheRecords("/tmp/.db.korashare.0966", false), before);
}

struct RenameCase {
	const char *name;
	const char *new_name;
	std::vector<std::string> names;  // the shares after the rename
};

const RenameCase kRenames[] = {
    {"OtherCase", "MUSIC", {"MUSIC", "photo"}},
    {"NewName", "audio", {"audio", "photo"}},
};

void PrintTo(const RenameCase &c, std::ostream *out) { *out << c.name; }

class Rename : public testing::TestWithParam<RenameCase> {};

TEST_P(Rename, StoresTheNewEntryAndRemovesTheOld) {
	ShareDb db;
	ShareRecord music;
	ASSERT_NO_FATAL_FAILURE(OpenTwoShares(&db, &music));
	std::string name = GetParam().new_name;
	music->szName = name.data();
	ASSERT_EQ(KORAShareDBSet(db.get(), "music", music.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ShareNames(db.get()), GetParam().names);
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	EXPECT_NE(ReadFile(kSmbConf).find("[" + name + "]\n\tinvalid users="), std::string::npos);
	EXPECT_EQ(Sections(ReadFile(kSmbConf)).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Mends, Rename, testing::ValuesIn(kRenames), CaseName());

// ---- Corrupt entries ---------------------------------------------------------------------

// The packed form of a record, then spoiled.
struct CorruptCase {
	const char *name;
	void (*spoil)(std::string *packed);
};

size_t NameSlot() { return 4 + offsetof(KORASHARE, szName); }

const CorruptCase kCorrupt[] = {
    {"CutShort", [](std::string *p) { p->pop_back(); }},
    {"LongerThanItSays", [](std::string *p) { p->push_back('\0'); }},
    {"OffsetPastTheEnd",
     [](std::string *p) {
	     uintptr_t past = p->size();
	     std::memcpy(p->data() + NameSlot(), &past, sizeof past);
     }},
    {"OffsetIntoTheHeader",
     [](std::string *p) {
	     uintptr_t inside = 8;
	     std::memcpy(p->data() + 4 + offsetof(KORASHARE, szPath), &inside, sizeof inside);
     }},
    {"StringWithoutItsEnd", [](std::string *p) { p->back() = 'x'; }},
    {"NoZeroWord", [](std::string *p) { (*p)[0] = 1; }},
    {"HeaderOnly", [](std::string *p) { p->resize(20); }},
};

void PrintTo(const CorruptCase &c, std::ostream *out) { *out << c.name; }

class CorruptEntry : public testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptEntry, IsReportedAndNeverReadPast) {
	ShareDb db;
	ShareRecord music;
	ASSERT_NO_FATAL_FAILURE(OpenTwoShares(&db, &music));
	void *packed = KORAShareDBPack(music.get());
	ASSERT_NE(packed, nullptr);
	std::string value(static_cast<char *>(packed), 4 + static_cast<size_t>(music->cbRecord));
	free(packed);
	GetParam().spoil(&value);
	value.shrink_to_fit();  // the sanitizer sees a read past its end
	ASSERT_EQ(KORABDbSet(db->pShareDB, "MUSIC", 6, value.data(), static_cast<int>(value.size())), 0);
	KORASHARE *record = nullptr;
	KORABDbCursorSetType(db->pShareDB, KORA_BDB_CURSOR_FIRST);
	EXPECT_EQ(KORAShareDBCursorGet(db.get(), &record), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	KORAShareFree(record);
	char name[16];
	EXPECT_EQ(KORAShareDBCheckExists(db.get(), "MUSIC", 5, name, sizeof name), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	KORASHAREENUMCB callbacks = {nullptr, KORAShareIEnumFilter, nullptr};
	EXPECT_EQ(KORAShareDBEnumInternal(db.get(), &list, &callbacks, nullptr, 7), -1);
	KLIBSzListFree(list);
}

INSTANTIATE_TEST_SUITE_P(Mends, CorruptEntry, testing::ValuesIn(kCorrupt), CaseName());

// A cache whose later pages are gone under an open handle: the listing fails, it
// does not come back shorter.
TEST(ShareMend, CursorReadErrorFailsTheListing) {
	std::string conf = kGlobalSection;
	for (int i = 0; i < 400; ++i)
		conf += "[share" + std::to_string(i) + "]\npath=/volume1/share" + std::to_string(i) +
		        "\nguest ok=no\nwriteable=no\ncomment=" + std::string(200, 'c') + "\n";
	WriteShareFixture(conf);
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ASSERT_GT(FileSize("/tmp/.db.korashare.0966"), 64 * 1024);
	ASSERT_EQ(truncate("/tmp/.db.korashare.0966", 16384), 0);
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	KORASHAREENUMCB callbacks = {nullptr, KORAShareIEnumFilter, nullptr};
	EXPECT_EQ(KORAShareDBEnumInternal(db.get(), &list, &callbacks, nullptr, 7), -1);
	EXPECT_NE(KLIBErrorGet(), KLIB_ERR_END_OF_ENUM);
	KLIBSzListFree(list);
}

// A build that cannot store what it read (the device full) fails and leaves no cache
// behind, so nothing is stamped; with room again the next open builds it whole.
TEST(ShareMend, StorageErrorFailsTheBuild) {
	std::string conf = kGlobalSection;
	for (int i = 0; i < 3000; ++i)
		conf += "[share" + std::to_string(i) + "]\npath=/volume1/share" + std::to_string(i) +
		        "\nguest ok=no\nwriteable=no\ncomment=" + std::string(200, 'c') + "\n";
	WriteShareFixture(conf);
	MountTmpfs("/tmp", 1024);
	{
		UserDb users(KORAUserDBOpenDefault());  // the account caches fit
		GroupDb groups(KORAGroupDBOpenDefault());
		ASSERT_TRUE(users && groups);
	}
	EXPECT_EQ(KORAShareDBOpenDefault(), nullptr);
	EXPECT_TRUE(SyslogContains("ShareDBSetOne() failed!"));
	EXPECT_TRUE(TmpFilesStartingWith(".db.korashare").empty());
	MountTmpfs("/tmp", 64 * 1024);
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	EXPECT_EQ(ShareNames(db.get()).size(), 3000u);
}

}  // namespace
