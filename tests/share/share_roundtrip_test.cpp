// Round trips of smb.conf through the share cache: the special sections first (their
// name as written, each line after a tab), then the shares in key order, then the
// sections kept as written; an unchanged share comes back as it was written, a
// changed one as the dump's block of 13 lines; the dump goes through the atomic
// writer, and a dump whose walk fails half way changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kora/bdb.h"
#include "kora/error.h"
#include "kora/list.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"

namespace {

using namespace kora::test;

const char kSmbConf[] = "/usr/kora/etc/smb.conf";

// A share as the dump writes it.
struct Block {
	std::string name, invalid = "", valid = "", comment = "", path = "/volume1/x";
	std::string guest = "no", browseable = "yes", read = "", write = "", writeable = "no";
};

std::string ListLine(const std::string &key, const std::string &list) {
	return "\t" + key + "=nobody," + list + (list.empty() ? "" : ",") + "nobody\n";
}

std::string Text(const Block &b) {
	return "[" + b.name + "]\n" + ListLine("invalid users", b.invalid) + ListLine("valid users", b.valid) +
	       "\tcomment=\"" + b.comment + "\"\n\tpath=" + b.path + "\n\tguest ok=" + b.guest +
	       "\n\tbrowseable=" + b.browseable +
	       "\n\tftp disable list=no\n\tftp disable modify=no\n\tftp disable download=no\n" +
	       ListLine("read list", b.read) + ListLine("write list", b.write) + "\twriteable=" + b.writeable + "\n";
}

const char kPrinters[] = "[printers]\n\tload printers=no\n";

// A dump that changes nothing keeps the file's order; a new share follows.
TEST(ShareRoundTrip, SectionsKeepTheFileOrder) {
	const Block zeta{.name = "zeta", .valid = "alice", .comment = "last", .path = "/volume1/zeta",
	                 .write = "alice"};
	const Block alpha{.name = "Alpha", .comment = "first", .path = "/volume1/alpha"};
	WriteShareFixture(std::string(kGlobalSection) + Text(zeta) + kPrinters + Text(alpha));
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ShareNames(db.get()), (std::vector<std::string>{"Alpha", "zeta"}));
	ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kSmbConf), std::string(kGlobalSection) + Text(zeta) + kPrinters + Text(alpha));
	EXPECT_TRUE(TempFilesOf("/usr/kora/etc", "smb.conf").empty());
	ShareRecord beta = GetShare(db.get(), "ALPHA");
	ASSERT_TRUE(beta);
	std::string name = "beta";
	beta->szName = name.data();
	ASSERT_EQ(KORAShareDBSet(db.get(), nullptr, beta.get()), 0) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	const Block written{.name = "beta", .comment = "first", .path = "/volume1/alpha"};
	EXPECT_EQ(ReadFile(kSmbConf), std::string(kGlobalSection) + Text(zeta) + kPrinters + Text(alpha) + Text(written));
	EXPECT_FALSE(SyslogContains("NULL key"));  // the control keys are no keyless records
}

// A special section comes back as written; its list image keeps the name's case.
TEST(ShareRoundTrip, SpecialSectionComesBackAsWritten) {
	const std::string global = "[Global]\n  workgroup = CORP\nrealm=CORP.EXAMPLE\n\tsecurity=ads\n\n# end\n";
	WriteShareFixture(global);
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	void *image = nullptr;
	int size = 0;
	ASSERT_EQ(KORABDbGet(db->pShareDB, "#GLOBAL", 8, &image, &size), 0) << std::hex << KLIBErrorGet();
	KLIBSZLIST *list = KORAListDBUnpack(image, size);
	KORABDbFree(image);
	ASSERT_NE(list, nullptr) << std::hex << KLIBErrorGet();
	EXPECT_STREQ(list->rgszItem[0], "Global");
	EXPECT_STREQ(list->rgszItem[1], "workgroup = CORP");
	KLIBSzListFree(list);
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	EXPECT_EQ(ReadFile(kSmbConf), global);
}

// Two sections of one name are one share, as the file-sharing service reads them:
// the later keys win, and both come back together, in their order.
TEST(ShareRoundTrip, SectionsOfOneNameAreOneShare) {
	const Block data{.name = "Data", .path = "/volume1/data"};
	const Block upper{.name = "DATA", .comment = "again", .path = "/volume1/DATA"};
	const Block music{.name = "music", .path = "/volume1/music"};
	WriteShareFixture(std::string(kGlobalSection) + Text(data) + Text(upper) + Text(music));
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	EXPECT_EQ(ShareNames(db.get()), (std::vector<std::string>{"Data", "music"}));
	ShareRecord share = GetShare(db.get(), "DATA");
	ASSERT_TRUE(share);
	EXPECT_STREQ(share->szPath, "/volume1/DATA");
	EXPECT_STREQ(share->szComment, "again");
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	EXPECT_EQ(ReadFile(kSmbConf), std::string(kGlobalSection) + Text(data) + Text(upper) + Text(music));
}

struct BlockCase {
	const char *name;
	const char *section;  // the share as written in smb.conf
	Block written;        // as the dump writes it once changed (comment "changed")
};

// Lists are cleaned against the account caches (stored names, no "nobody", no
// unknown names); the valid users are write and read list in hash slot order.
const BlockCase kBlocks[] = {
    {"ValidUsersInSlotOrder",
     "[team]\npath=/volume1/team\nwrite list=carol\nread list = admin,ALICE,nobody,ghost\nguest ok=no\n"
     "writeable=no\n",
     {.name = "team", .valid = "alice,carol,admin", .comment = "changed", .path = "/volume1/team",
      .read = "admin,alice", .write = "carol"}},
    {"EmptyListsAreNobodyTwice", "[empty]\npath=/volume1/empty\nguest ok=yes\nwriteable=no\nbrowseable=no\n",
     {.name = "empty", .comment = "changed", .path = "/volume1/empty", .guest = "yes", .browseable = "no"}},
    {"UsersInTheWriteList",
     "[all]\npath=/volume1/all\nwrite list=@users,bob\nguest ok=no\nwriteable=no\n",
     {.name = "all", .valid = "bob,@users", .comment = "changed", .path = "/volume1/all", .guest = "yes",
      .write = "@users,bob", .writeable = "yes"}},
};

void PrintTo(const BlockCase &c, std::ostream *out) { *out << c.name; }

class ChangedShare : public testing::TestWithParam<BlockCase> {};

TEST_P(ChangedShare, IsWrittenAsTheBlock) {
	const BlockCase &c = GetParam();
	WriteShareFixture(std::string(kGlobalSection) + c.section);
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db) << std::hex << KLIBErrorGet();
	std::string key = c.written.name;
	for (char &ch : key)
		ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
	ASSERT_TRUE(ChangeComment(db.get(), key, "changed")) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kSmbConf), std::string(kGlobalSection) + Text(c.written));
	// The file written is what the cache now holds: a fresh build gives it back.
	ASSERT_EQ(unlink("/tmp/.db.korashare.0966"), 0);
	ShareDb again(KORAShareDBOpenDefault());
	ASSERT_TRUE(again);
	ASSERT_EQ(KORAShareDBDump(again.get()), 0);
	EXPECT_EQ(ReadFile(kSmbConf), std::string(kGlobalSection) + Text(c.written));
}

INSTANTIATE_TEST_SUITE_P(Blocks, ChangedShare, testing::ValuesIn(kBlocks), CaseName());

TEST(ShareRoundTrip, DumpKeepsOwnerAndMode) {
	WriteShareFixture(std::string(kGlobalSection) + Text({.name = "music"}));
	ASSERT_EQ(chmod(kSmbConf, 0640), 0);
	ASSERT_EQ(chown(kSmbConf, 0, 42), 0);
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ASSERT_TRUE(ChangeComment(db.get(), "MUSIC", "changed"));
	ASSERT_EQ(KORAShareDBDump(db.get()), 0);
	struct stat st;
	ASSERT_EQ(stat(kSmbConf, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_EQ(st.st_gid, 42u);
	EXPECT_NE(ReadFile(kSmbConf).find("comment=\"changed\""), std::string::npos);
	// The cache is stamped with the file written: it is current, and a writer goes on.
	KORASHAREDB *handle = db.release();
	EXPECT_EQ(KORAShareDBCheckAndRebuild(&handle), 0);
	db.reset(handle);
	EXPECT_TRUE(ChangeComment(db.get(), "MUSIC", "again"));
}

// A record that cannot be unpacked half way through the walk: nothing is moved in,
// no temporary file is left, the cache is not stamped.
TEST(ShareRoundTrip, WalkFailingHalfWayLeavesSmbConf) {
	WriteShareFixture(std::string(kGlobalSection) + Text({.name = "alpha"}) + Text({.name = "omega"}));
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	ASSERT_TRUE(ChangeComment(db.get(), "ALPHA", "changed"));
	const std::string before = ReadFile(kSmbConf);
	ASSERT_EQ(KORABDbSet(db->pShareDB, "MIDDLE", 7, "not a packed share", 18), 0);
	EXPECT_EQ(KORAShareDBDump(db.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	EXPECT_TRUE(SyslogContains("GeneralSectionDump() failed!! key=MIDDLE, koraerr=0x4000"));
	EXPECT_EQ(ReadFile(kSmbConf), before);
	EXPECT_TRUE(TempFilesOf("/usr/kora/etc", "smb.conf").empty());
}

}  // namespace
