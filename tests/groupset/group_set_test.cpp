// The group setter: groups created with a free gid, changed and renamed, the rename
// following into every share list ("@staff" becomes "@Staff"; "@STAFF" stays), the
// group smmsp kept in step, and its mends: a change whose writing failed never
// reaches /etc/group later, a share walk ended by an error is a failure, and a
// rename through many shares stores every share. /etc/group is read back by grpck,
// smb.conf by testparm.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "groupset/group_fixture.hpp"
#include "kora/bdb.h"
#include "kora/error.h"
#include "kora/lock.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"

namespace {

using namespace kora::test;

const char kSmbConfPath[] = "/usr/kora/etc/smb.conf";

// Shares naming staff in every form the rename has to tell apart.
std::string StaffShares() {
	return std::string(kGlobalSection) +
	       "[music]\n\tpath = /volume1/music\n\tinvalid users = @STAFF\n\twrite list = @staff,bob\n"
	       "\tread list = alice,@staff,@staff\n\tguest ok = no\n\twriteable = no\n"
	       "[photo]\n\tpath = /volume1/photo\n\twrite list = @dev,alice\n\tguest ok = no\n\twriteable = no\n";
}

// Stores the lists of a share as given and writes smb.conf: past the clean-up of a
// build, which writes a group as it is stored ("@STAFF" becomes "@staff") and drops
// repeats, so the rename meets every form a list can hold.
void StoreLists(const std::string &upper_name, const char *invalid, const char *write, const char *read) {
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT), 0);
	{
		ShareDb shares(KORAShareDBOpenDefault());
		ASSERT_TRUE(shares);
		ShareRecord share = GetShare(shares.get(), upper_name);
		ASSERT_TRUE(share);
		share->szInvalidUsers = const_cast<char *>(invalid);
		share->szWriteList = const_cast<char *>(write);
		share->szReadList = const_cast<char *>(read);
		ASSERT_EQ(KORAShareDBSet(shares.get(), share->szName, share.get()), 0) << std::hex << KLIBErrorGet();
		ASSERT_EQ(KORAShareDBDump(shares.get()), 0) << std::hex << KLIBErrorGet();
	}
	ASSERT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB), 0);
}

// The staff shares, with music's lists holding "@STAFF" and "@staff" twice.
void WriteStaffShares(const std::string &more = "") {
	WriteShareFixture(StaffShares() + more);
	StoreLists("MUSIC", "@STAFF", "@staff,bob", "alice,@staff,@staff");
}

// The lists of a share as the cache holds them, "invalid|write|read".
std::string ListsOf(const std::string &upper_name) {
	ShareDb shares(KORAShareDBOpenDefault());
	ShareRecord share = shares ? GetShare(shares.get(), upper_name) : ShareRecord();
	if (!share)
		return "absent";
	return std::string(share->szInvalidUsers) + "|" + share->szWriteList + "|" + share->szReadList;
}

// ---- Creating, changing and renaming -------------------------------------------------

struct SetCase {
	const char *name;
	const char *old_name;  // NULL: a new group
	const char *group;
	int gid;
	std::vector<std::string> members;
	int code;                    // 0: stored
	const char *line;            // the line of /etc/group after success
	const char *music = nullptr; // the lists of share music after success
	const char *marker = nullptr;  // the counter line of /etc/group before
};

const SetCase kSetCases[] = {
    {"NewWithAFreeGid", nullptr, "club", -1, {"alice", "bob"}, 0, "club:x:65538:alice,bob"},
    {"NewWithTheCounterAtTheTop", nullptr, "club", -1, {}, 0, "club:x:65538:", nullptr,
     "#$_@GID__INDEX@_$95536$"},
    {"NewWithItsOwnGid", nullptr, "club", 70010, {"carol"}, 0, "club:x:70010:carol"},
    {"NewOnATakenName", nullptr, "STAFF", -1, {}, KORA_GROUP_ERR_EXISTS, nullptr},
    {"ChangedMembers", "DEV", "dev", 65537, {"dave", "erin"}, 0, "dev:x:65537:dave,erin"},
    {"RenamedInCase", "staff", "Staff", 65536, {"alice", "carol"}, 0, "Staff:x:65536:alice,carol",
     "@STAFF|@Staff,bob|alice,@Staff,@staff"},
    {"Renamed", "Staff", "team", 65536, {"alice"}, 0, "team:x:65536:alice", "@STAFF|@team,bob|alice,@team,@staff"},
    {"RenamedOntoATakenName", "staff", "dev", 65536, {}, KORA_GROUP_ERR_EXISTS, nullptr},
    {"OldGroupMissing", "nosuch", "other", 65536, {}, KORA_GROUP_ERR_NOT_FOUND, nullptr},
    {"CaseOnlyOfAMissingGroup", "nosuch", "NOSUCH", 65536, {}, KORA_GROUP_ERR_NOT_FOUND, nullptr},
    {"EmptyName", nullptr, "", 70010, {}, KLIB_ERR_BAD_PARAMETER, nullptr},
};

void PrintTo(const SetCase &c, std::ostream *out) { *out << c.name; }

class GroupSet : public testing::TestWithParam<SetCase> {};

TEST_P(GroupSet, StoresAndFollowsIntoTheShares) {
	const SetCase &c = GetParam();
	WriteStaffShares();
	if (c.marker != nullptr) {
		std::string group = ReadFile("/etc/group");
		WriteFile("/etc/group", group.replace(0, group.find('\n'), c.marker));
	}
	const std::vector<std::string> checked = GroupCheckerFindings();
	const std::string group_file = ReadFile("/etc/group");
	const std::string smb_conf = ReadFile(kSmbConfPath);
	GroupRecord group = MakeGroup(c.group, c.gid, c.members);
	ASSERT_TRUE(group);
	const int result = KORAGroupSet(c.old_name, group.get());
	if (c.code != 0) {
		EXPECT_EQ(result, -1);
		EXPECT_EQ(KLIBErrorGet(), c.code);
		EXPECT_EQ(ReadFile("/etc/group"), group_file);
		EXPECT_EQ(ReadFile(kSmbConfPath), smb_conf);
		EXPECT_EQ(group->gid, c.gid);  // the caller's record as it came
		return;
	}
	ASSERT_EQ(result, 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(GroupLine(std::string(c.group)), c.line);
	EXPECT_EQ(NewFindings(checked, GroupCheckerFindings()), std::vector<std::string>());
	if (c.gid == -1) {
		EXPECT_EQ(ReadFile("/etc/group").substr(0, ReadFile("/etc/group").find('\n')),
		          "#$_@GID__INDEX@_$" + std::to_string(group->gid) + "$");
		GroupRecord stored = LookUpGroup(c.group);
		ASSERT_TRUE(stored);
		EXPECT_EQ(stored->gid, group->gid);
	}
	if (c.old_name != nullptr && std::string(c.old_name) != "DEV") {
		EXPECT_EQ(GroupLine("staff"), "");
		EXPECT_EQ(ListsOf("MUSIC"), c.music);
		EXPECT_EQ(ListsOf("PHOTO"), "|@dev,alice|");
		const std::string reading = ServiceReading();
		EXPECT_NE(reading.find("@" + std::string(c.group)), std::string::npos) << reading;
	} else {
		EXPECT_EQ(ReadFile(kSmbConfPath), smb_conf);
	}
}

INSTANTIATE_TEST_SUITE_P(Changes, GroupSet, testing::ValuesIn(kSetCases), CaseName());

TEST(GroupSet, NullRecordIsRefused) {
	EXPECT_EQ(KORAGroupSet("staff", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// ---- The group smmsp -------------------------------------------------------------------

struct SmmspCase {
	const char *name;
	const char *line;  // the smmsp line of /etc/group before; NULL: no such group
	const char *old_member, *new_member;
	int operation;
	const char *expected;  // the smmsp line after; NULL: refused with 0x0D00
};

const SmmspCase kSmmspCases[] = {
    {"RenameInAnyCase", "smmsp:x:25:ROOT,bob", "root", "admin", KORA_SMMSP_RENAME, "smmsp:x:25:admin,bob"},
    {"AddAPresentMember", "smmsp:x:25:alice", nullptr, "alice", KORA_SMMSP_ADD, "smmsp:x:25:alice"},
    {"Add", "smmsp:x:25:alice", nullptr, "bob", KORA_SMMSP_ADD, "smmsp:x:25:alice,bob"},
    {"Remove", "smmsp:x:25:alice,bob", "ALICE", nullptr, KORA_SMMSP_REMOVE, "smmsp:x:25:bob"},
    {"MissingGroupIsCreated", nullptr, nullptr, "carol", KORA_SMMSP_ADD, "smmsp:x:25:carol"},
    {"AddWithoutMember", "smmsp:x:25:alice", "bob", nullptr, KORA_SMMSP_ADD, nullptr},
    {"RenameWithoutOld", "smmsp:x:25:alice", nullptr, "bob", KORA_SMMSP_RENAME, nullptr},
    {"UnknownOperation", "smmsp:x:25:alice", "alice", "bob", 4, nullptr},
};

void PrintTo(const SmmspCase &c, std::ostream *out) { *out << c.name; }

class SmmspMembers : public testing::TestWithParam<SmmspCase> {};

TEST_P(SmmspMembers, FollowsTheMember) {
	const SmmspCase &c = GetParam();
	WriteShareFixture(StaffShares());
	if (c.line != nullptr)
		WriteFile("/etc/group", ReadFile("/etc/group") + c.line + "\n");
	const std::vector<std::string> checked = GroupCheckerFindings();
	// The user setter calls it holding the same locks.
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT), 0);
	const int result = KORASmmspGroupSet(c.old_member, c.new_member, c.operation);
	ASSERT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB), 0);
	if (c.expected == nullptr) {
		EXPECT_EQ(result, -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
		return;
	}
	ASSERT_EQ(result, 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(GroupLine("smmsp"), c.expected);
	EXPECT_EQ(NewFindings(checked, GroupCheckerFindings()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Members, SmmspMembers, testing::ValuesIn(kSmmspCases), CaseName());

// ---- Mends ---------------------------------------------------------------------------------

// A change whose writing failed after the cache took it is not in /etc/group, not
// found by a lookup, and not written by the next, unrelated change.
TEST(GroupSetMend, FailedChangeNeverReachesTheFileLater) {
	WriteStaffShares();
	MakeReadOnly("/etc");  // the dump cannot create its temporary files
	GroupRecord failed = MakeGroup("club", -1, {"alice"});
	EXPECT_EQ(KORAGroupSet(nullptr, failed.get()), -1);
	ASSERT_EQ(umount2("/etc", MNT_DETACH), 0);  // /etc/group is the same file as before
	EXPECT_FALSE(LookUpGroup("club"));
	GroupRecord other = MakeGroup("band", 70020, {"bob"});
	ASSERT_EQ(KORAGroupSet(nullptr, other.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(GroupLine("band"), "band:x:70020:bob");
	EXPECT_EQ(GroupLine("club"), "");
	EXPECT_FALSE(LookUpGroup("club"));
}

// A share that cannot be read ends the walk with a failure: no share is stored, smb.conf
// stays, and the group keeps its new name.
TEST(GroupSetMend, CursorErrorInTheShareWalkFails) {
	WriteStaffShares("[zzz]\n\tpath = /volume1/zzz\n\twrite list = @staff\n");
	{
		ShareDb shares(KORAShareDBOpenDefault());
		ASSERT_TRUE(shares);
		ASSERT_EQ(KORABDbSet(shares->pShareDB, "ZZZ", 4, "not a packed share", 18), 0);
	}
	const std::string smb_conf = ReadFile(kSmbConfPath);
	GroupRecord group = MakeGroup("Staff", 65536, {"alice"});
	EXPECT_EQ(KORAGroupSet("staff", group.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	EXPECT_EQ(ReadFile(kSmbConfPath), smb_conf);
	EXPECT_EQ(GroupLine("Staff"), "Staff:x:65536:alice");
	EXPECT_EQ(ListsOf("MUSIC"), "@STAFF|@staff,bob|alice,@staff,@staff");
}

// A rename to a longer name through many shares: each store grows its record (page
// splits), and every share follows, for none is stored while the cursor walks.
TEST(GroupSetMend, RenameReachesEveryShare) {
	constexpr int kShares = 1000;
	std::string conf = kGlobalSection;
	for (int i = 0; i < kShares; ++i)
		conf += "[share" + std::to_string(i) + "]\n\tpath = /volume1/share" + std::to_string(i) +
		        "\n\twrite list = alice,@staff\n\tread list = @staff\n\tguest ok = no\n\twriteable = no\n";
	WriteShareFixture(conf);
	GroupRecord group = MakeGroup("staff_members_x", 65536, {"alice"});
	ASSERT_EQ(KORAGroupSet("staff", group.get()), 0) << std::hex << KLIBErrorGet();
	ShareDb shares(KORAShareDBOpenDefault());
	ASSERT_TRUE(shares);
	int followed = 0;
	for (std::string name : ShareNames(shares.get())) {
		std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
		ShareRecord share = GetShare(shares.get(), name);
		ASSERT_TRUE(share) << name;
		if (std::string(share->szWriteList) == "alice,@staff_members_x" &&
		    std::string(share->szReadList) == "@staff_members_x")
			++followed;
	}
	EXPECT_EQ(followed, kShares);
	const std::string smb_conf = ReadFile(kSmbConfPath);
	EXPECT_EQ(smb_conf.find("@staff\n"), std::string::npos);
	EXPECT_EQ(smb_conf.find("@staff,"), std::string::npos);
}

}  // namespace
