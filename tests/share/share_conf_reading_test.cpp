// smb.conf as the file-sharing service reads it, checked with its own reader
// (`testparm -s`): a build and a dump that change nothing leave the file byte for
// byte and its reading as they were (lines before the first section, headers with
// comments or blanks, sections of one name, lists separated by blanks, parameter
// names in any case); a share never takes the name of sections kept as written; a
// deleted share is gone from the reading; a share's own text is kept only while it
// reads as the record.
#include <unistd.h>

#include <gtest/gtest.h>

#include "kora/error.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"

namespace {

using namespace kora::test;

const char kSmbConf[] = "/usr/kora/etc/smb.conf";

// What the file-sharing service reads from smb.conf (testparm's dump of it).
std::string ServiceReading() {
	RunResult run = Run("/usr/bin/testparm", {"-s", kSmbConf});
	EXPECT_EQ(run.status, 0) << run.err;
	return run.out;
}

// The service's reading of one section: its lines up to the next section.
std::string ReadingOf(const std::string &reading, const std::string &header) {
	size_t start = reading.find(header + "\n");
	if (start == std::string::npos)
		return std::string();
	size_t end = reading.find("\n[", start + 1);
	return reading.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The reading without one section.
std::string WithoutSection(std::string reading, const std::string &header) {
	std::string section = ReadingOf(reading, header);
	if (!section.empty())
		reading.erase(reading.find(section), section.size());
	return reading;
}

const char kMusic[] = "[music]\n\tpath=/volume1/music\n\tguest ok=no\n\twriteable=no\n";

struct UnchangedCase {
	const char *name;
	const char *conf;  // written after [global] ... unless it starts with its own lines
};

const UnchangedCase kUnchanged[] = {
    {"CommentsBeforeTheFirstSection", "# Samba configuration\n; do not edit\n\n"},
    {"HeadersWithComments", "[pub] # public\n\tpath=/volume1/pub\n\tguest ok=yes\n\twriteable=no\n"
                            "[data] ; main data\n\tpath=/volume1/data\n\tguest ok=no\n\twriteable=no\n"},
    {"IndentedHeader", "  [data]\n\tpath=/volume1/data\n\tguest ok=no\n\twriteable=no\n"},
    {"CaseTwins", "[data]\n\tpath=/volume1/a\n\tguest ok=no\n\twriteable=no\n"
                  "[DATA]\n\tpath=/volume1/b\n\tguest ok=yes\n"},
    {"KeptTwinFirst", "[data]\n\tnot a key line\n[DATA]\n\tpath=/volume1/b\n\tguest ok=no\n\twriteable=no\n"},
    {"ListWithBlanks", "[team]\n\tpath=/volume1/team\n\twrite list = alice, bob\n\tguest ok=no\n\twriteable=no\n"},
    {"KeysInAnyCase", "[pics]\n\tPath = /volume1/pics\n\tGuest OK = no\n\tWriteable = no\n"},
};

void PrintTo(const UnchangedCase &c, std::ostream *out) { *out << c.name; }

class UnchangedDump : public testing::TestWithParam<UnchangedCase> {};

// The head goes first, as an administrator writes it; the rest follows [global].
std::string ConfOf(const UnchangedCase &c) {
	std::string conf = c.conf;
	if (conf.starts_with("#"))
		return conf + kGlobalSection + kMusic;
	return std::string(kGlobalSection) + kMusic + conf;
}

TEST_P(UnchangedDump, LeavesTheFileAndItsReading) {
	const std::string conf = ConfOf(GetParam());
	WriteShareFixture(conf);
	const std::string before = ServiceReading();
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kSmbConf), conf);
	EXPECT_EQ(ServiceReading(), before);
	// Another share changed: what the service reads of the rest stays.
	ASSERT_TRUE(ChangeComment(db.get(), "MUSIC", "changed"));
	ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(WithoutSection(ServiceReading(), "[music]"), WithoutSection(before, "[music]"));
}

INSTANTIATE_TEST_SUITE_P(Reading, UnchangedDump, testing::ValuesIn(kUnchanged), CaseName());

// A parameter name in any case, a list separated by blanks: the record holds them.
TEST(ShareConfReading, RecordHoldsKeysInAnyCaseAndBlankSeparatedLists) {
	WriteShareFixture(std::string(kGlobalSection) +
	                  "[team]\n\tPath = /volume1/team\n\tWrite List = alice, bob carol\n\tGuest  OK = no\n"
	                  "\twriteable = no\n");
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ShareRecord team = GetShare(db.get(), "TEAM");
	ASSERT_TRUE(team);
	EXPECT_STREQ(team->szPath, "/volume1/team");
	EXPECT_STREQ(team->szWriteList, "alice,bob,carol");
	ASSERT_TRUE(ChangeComment(db.get(), "TEAM", "changed"));
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	EXPECT_NE(ReadingOf(ServiceReading(), "[team]").find("write list = nobody alice bob carol nobody"),
	          std::string::npos)
	    << ServiceReading();
}

// Sections kept as written hold their name: a new share or a rename onto it is refused.
TEST(ShareConfReading, KeptSectionNameIsTaken) {
	WriteShareFixture(std::string(kGlobalSection) + kMusic + "[ro]\n\tPath = /volume1/ro\n\tno key here\n\tguest ok=yes\n");
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ShareRecord music = GetShare(db.get(), "MUSIC");
	ASSERT_TRUE(music);
	std::string name = "RO";
	music->szName = name.data();
	EXPECT_EQ(KORAShareDBSet(db.get(), nullptr, music.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_EXISTS);
	EXPECT_EQ(KORAShareDBSet(db.get(), "music", music.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_SHARE_ERR_EXISTS);
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	EXPECT_EQ(ReadingOf(ServiceReading(), "[ro]").find("path = /volume1/music"), std::string::npos);
}

// A deleted share is gone from the reading, with every section of its name.
TEST(ShareConfReading, DeletedShareTakesItsTwins) {
	WriteShareFixture(std::string(kGlobalSection) + kMusic + "[data]\n\tpath=/volume1/a\n\tguest ok=no\n\twriteable=no\n" +
	                  "[DATA]\n\tguest ok=yes\n");
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ShareRecord data = GetShare(db.get(), "DATA");
	ASSERT_TRUE(data);
	EXPECT_EQ(data->fType, SHARE_FTYPE_GUEST_READ) << "the service reads the later guest ok";
	ASSERT_EQ(KORAShareDBDelete(db.get(), "data"), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	const std::string reading = ServiceReading();
	EXPECT_EQ(ReadingOf(reading, "[data]"), "") << reading;
	EXPECT_EQ(ReadingOf(reading, "[DATA]"), "") << reading;
}

// A group renamed in another case: a cache built afresh holds the new name, and the
// dump writes the share from the record, not the old text.
TEST(ShareConfReading, TextNamingAGroupInAnotherCaseIsRewritten) {
	WriteShareFixture(std::string(kGlobalSection) +
	                  "[music]\n\tpath=/volume1/music\n\twrite list = bob,alice,@staff\n\tguest ok=no\n\twriteable=no\n");
	{
		GroupDb groups(KORAGroupDBOpenDefault());
		ASSERT_TRUE(groups);
		KORAGROUP *group = KORAGroupAllocFromLine("Staff:x:65536:alice,carol");
		ASSERT_NE(group, nullptr);
		EXPECT_EQ(KORAGroupDBSet(groups.get(), "STAFF", 5, group), 0) << std::hex << KLIBErrorGet();
		KORAGroupFree(group);
		ASSERT_EQ(KORAGroupDBDump(groups.get()), 0) << std::hex << KLIBErrorGet();
	}
	(void)unlink("/tmp/.db.korashare.0966");  // built afresh below
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ShareRecord music = GetShare(db.get(), "MUSIC");
	ASSERT_TRUE(music);
	EXPECT_STREQ(music->szWriteList, "bob,alice,@Staff");
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	EXPECT_NE(ReadFile(kSmbConf).find("@Staff"), std::string::npos) << ReadFile(kSmbConf);
	EXPECT_EQ(ReadFile(kSmbConf).find("@staff"), std::string::npos) << ReadFile(kSmbConf);
}

}  // namespace
