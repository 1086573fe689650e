// A user rename carried into the share lists and the group member lists: both
// follow, every local group follows (the system groups and "users" included), smb.conf
// is written whenever the cache holds a share and the group files only when a member
// changed; and the mends: a walk ended by an unreadable record fails and stores
// nothing, and a rename to a longer name through 1,000 shares and 2,000 groups reaches
// every list. /etc/group is read back by grpck, smb.conf by testparm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "groupset/group_fixture.hpp"
#include "kora/bdb.h"
#include "kora/error.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "userrename/rename_fixture.hpp"

namespace {

using namespace kora::test;

const char kSmbConfPath[] = "/usr/kora/etc/smb.conf";

std::string MusicAndPhoto() {
	return std::string(kGlobalSection) +
	       "[music]\n\tpath = /volume1/music\n\tinvalid users = dave\n\twrite list = bob,alice,@staff\n"
	       "\tread list = carol\n\tguest ok = no\n\twriteable = no\n"
	       "[photo]\n\tpath = /volume1/photo\n\tread list = alice\n\tguest ok = no\n\twriteable = no\n";
}

// The lists of a share as the cache holds them, "invalid|write|read".
std::string ListsOf(const std::string &upper_name) {
	ShareDb shares(KORAShareDBOpenDefault());
	ShareRecord share = shares ? GetShare(shares.get(), upper_name) : ShareRecord();
	if (!share)
		return "absent";
	return std::string(share->szInvalidUsers) + "|" + share->szWriteList + "|" + share->szReadList;
}

TEST(UserRename, SharesAndGroupsFollow) {
	WriteShareFixture(MusicAndPhoto());
	const std::vector<std::string> checked = GroupCheckerFindings();
	WalkResults results = RenameUsers({{"alice", "Alice2"}});
	ASSERT_EQ(results.shares, 0) << std::hex << results.shares_code;
	ASSERT_EQ(results.groups, 0) << std::hex << results.groups_code;
	EXPECT_EQ(ListsOf("MUSIC"), "dave|bob,Alice2,@staff|carol");
	EXPECT_EQ(ListsOf("PHOTO"), "||Alice2");
	EXPECT_EQ(GroupLine("users"), "users:x:100:Alice2,bob");
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:Alice2,carol");
	EXPECT_EQ(GroupLine("ftp"), "ftp:x:70000:Alice2");
	EXPECT_EQ(GroupLine("dev"), "dev:x:65537:bob,dave");
	EXPECT_EQ(NewFindings(checked, GroupCheckerFindings()), std::vector<std::string>());
	const std::string reading = ServiceReading();
	EXPECT_NE(reading.find("Alice2"), std::string::npos) << reading;
	EXPECT_EQ(ReadFile(kSmbConfPath).find("alice"), std::string::npos);
	// The descriptions stay with their groups.
	EXPECT_NE(ReadFile("/etc/group_desc").find("staff:Staff members"), std::string::npos);
}

// A system group (below 65536) follows too: a user left in it under the old name
// would give its rights to the next account of that name.
TEST(UserRename, SystemGroupFollows) {
	WriteShareFixture(MusicAndPhoto());
	WriteFile("/etc/group", ReadFile("/etc/group") + "club:x:500:alice,bob\n");
	WalkResults results = RenameUsers({{"ALICE", "Alice2"}});
	ASSERT_EQ(results.groups, 0) << std::hex << results.groups_code;
	EXPECT_EQ(GroupLine("club"), "club:x:500:Alice2,bob");
	EXPECT_EQ(GroupLine("users"), "users:x:100:Alice2,bob");
	EXPECT_EQ(GroupLine("ftp1"), "ftp1:x:70000:Alice2");
}

// The walk's members-only store is its own: the public writer still never changes
// "users".
TEST(UserRename, PublicWriterStillRefusesUsers) {
	WriteShareFixture(MusicAndPhoto());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups);
	GroupRecord users = MakeGroup("users", 100, {"alice"});
	ASSERT_TRUE(users);
	EXPECT_EQ(KORAGroupDBSet(groups.get(), "USERS", 5, users.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_GROUP_ERR_SYSTEM);
}

// An empty new name takes the user out of every list it is in.
TEST(UserRename, EmptyNewNameRemovesTheUser) {
	WriteShareFixture(MusicAndPhoto());
	const std::vector<std::string> checked = GroupCheckerFindings();
	WalkResults results = RenameUsers({{"bob", ""}, {"alice", "Alice2"}});
	ASSERT_EQ(results.shares, 0) << std::hex << results.shares_code;
	ASSERT_EQ(results.groups, 0) << std::hex << results.groups_code;
	EXPECT_EQ(ListsOf("MUSIC"), "dave|Alice2,@staff|carol");
	EXPECT_EQ(GroupLine("users"), "users:x:100:Alice2");
	EXPECT_EQ(GroupLine("dev"), "dev:x:65537:dave");
	EXPECT_EQ(NewFindings(checked, GroupCheckerFindings()), std::vector<std::string>());
	(void)ServiceReading();
}

// Which files a rename writes again (a rewrite gives the file a new inode).
struct RewriteCase {
	const char *name;
	bool shares;         // smb.conf holds shares
	const char *user;    // renamed to user + "2"
	bool smb_conf;       // smb.conf written
	bool group;          // /etc/group written
};

const RewriteCase kRewriteCases[] = {
    {"NoListNamesTheUser", true, "erin", true, false},
    {"NoShareAtAll", false, "erin", false, false},
    {"AMemberChanged", true, "dave", true, true},
};

void PrintTo(const RewriteCase &c, std::ostream *out) { *out << c.name; }

class UserRenameRewrites : public testing::TestWithParam<RewriteCase> {};

TEST_P(UserRenameRewrites, OnlyWhatTheWalksCallFor) {
	const RewriteCase &c = GetParam();
	WriteShareFixture(c.shares ? MusicAndPhoto() : std::string(kGlobalSection));
	const unsigned long smb_conf = InodeOf(kSmbConfPath), group = InodeOf("/etc/group");
	WalkResults results = RenameUsers({{c.user, std::string(c.user) + "2"}});
	ASSERT_EQ(results.shares, 0) << std::hex << results.shares_code;
	ASSERT_EQ(results.groups, 0) << std::hex << results.groups_code;
	EXPECT_EQ(InodeOf(kSmbConfPath) != smb_conf, c.smb_conf);
	EXPECT_EQ(InodeOf("/etc/group") != group, c.group);
	if (c.group) {
		EXPECT_EQ(GroupLine("dev"), "dev:x:65537:bob,dave2");
	}
}

INSTANTIATE_TEST_SUITE_P(Files, UserRenameRewrites, testing::ValuesIn(kRewriteCases), CaseName());

// ---- Mends -----------------------------------------------------------------------------

// A record that cannot be read ends a walk with a failure: nothing of that walk is
// stored and its file stays; the other walk is not held back by it.
TEST(UserRenameMend, UnreadableShareFailsTheShareWalk) {
	WriteShareFixture(MusicAndPhoto());
	{
		ShareDb shares(KORAShareDBOpenDefault());
		ASSERT_TRUE(shares);
		ASSERT_EQ(KORABDbSet(shares->pShareDB, "ZZZ", 4, "not a packed share", 18), 0);
	}
	const std::string smb_conf = ReadFile(kSmbConfPath);
	WalkResults results = RenameUsers({{"alice", "Alice2"}});
	EXPECT_EQ(results.shares, -1);
	EXPECT_EQ(results.shares_code, KLIB_ERR_MALFORMED);
	EXPECT_EQ(ReadFile(kSmbConfPath), smb_conf);
	EXPECT_EQ(ListsOf("MUSIC"), "dave|bob,alice,@staff|carol");
	EXPECT_EQ(results.groups, 0) << std::hex << results.groups_code;
	EXPECT_EQ(GroupLine("staff"), "staff:x:65536:Alice2,carol");
}

TEST(UserRenameMend, UnreadableGroupFailsTheGroupWalk) {
	WriteShareFixture(MusicAndPhoto());
	{
		GroupDb groups(KORAGroupDBOpenDefault());
		ASSERT_TRUE(groups);
		ASSERT_EQ(KORABDbSet(groups->pGRPName, "ZZZ", 4, "no group line", 14), 0);
	}
	const std::string group_file = ReadFile("/etc/group");
	WalkResults results = RenameUsers({{"alice", "Alice2"}});
	EXPECT_EQ(results.groups, -1);
	EXPECT_EQ(results.groups_code, KLIB_ERR_MALFORMED);
	EXPECT_EQ(ReadFile("/etc/group"), group_file);
	GroupRecord staff = LookUpGroup("staff");
	ASSERT_TRUE(staff);
	EXPECT_EQ(MembersOf(*staff), "alice,carol");
	EXPECT_EQ(results.shares, 0) << std::hex << results.shares_code;
	EXPECT_EQ(ListsOf("PHOTO"), "||Alice2");
}

// A rename to a longer name through many records: each store grows its record (page
// splits), and every list follows, for nothing is stored while a cursor walks.
TEST(UserRenameMend, LongerNameReachesEveryList) {
	constexpr int kShares = 1000, kGroups = 2000;
	const std::string renamed = "alice_renamed_to_a_much_longer_name";
	std::string conf = kGlobalSection;
	for (int i = 0; i < kShares; ++i)
		conf += "[share" + std::to_string(i) + "]\n\tpath = /volume1/share" + std::to_string(i) +
		        "\n\twrite list = alice,bob\n\tread list = carol,alice\n\tguest ok = no\n\twriteable = no\n";
	WriteShareFixture(conf);
	std::string groups = ReadFile("/etc/group");
	for (int i = 0; i < kGroups; ++i)
		groups += "g" + std::to_string(i) + ":x:" + std::to_string(80000 + i) + ":bob,alice,carol\n";
	WriteFile("/etc/group", groups);
	const std::vector<std::string> checked = GroupCheckerFindings();
	WalkResults results = RenameUsers({{"alice", renamed}});
	ASSERT_EQ(results.shares, 0) << std::hex << results.shares_code;
	ASSERT_EQ(results.groups, 0) << std::hex << results.groups_code;
	ShareDb shares(KORAShareDBOpenDefault());
	ASSERT_TRUE(shares);
	int followed = 0;
	for (std::string name : ShareNames(shares.get())) {
		std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
		ShareRecord share = GetShare(shares.get(), name);
		ASSERT_TRUE(share) << name;
		followed += std::string(share->szWriteList) == renamed + ",bob" &&
		            std::string(share->szReadList) == "carol," + renamed;
	}
	EXPECT_EQ(followed, kShares);
	int members = 0;
	for (int i = 0; i < kGroups; ++i)
		members += GroupLine("g" + std::to_string(i)) ==
		           "g" + std::to_string(i) + ":x:" + std::to_string(80000 + i) + ":bob," + renamed + ",carol";
	EXPECT_EQ(members, kGroups);
	EXPECT_EQ(NewFindings(checked, GroupCheckerFindings()), std::vector<std::string>());
}

}  // namespace
