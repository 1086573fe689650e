// A change of several files killed at each file's replacement (the intent record's
// included), then another writer of the same files: whichever it is, it finishes or
// undoes the change before it writes, and every file agrees, as shadow's pwck and
// grpck and Samba's testparm read them. The setter runs in a child whose fault point
// (core/atomic_file.hpp) stops it with SIGKILL just before its n-th replacement, for
// n = 1, 2, ... until the call ends before the n-th. One table: each change against
// each next writer (a lookup, the setters, the dumps, a share setter, the chroot
// list's writers, the network-backup setter, the update's account steps).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "groupset/group_fixture.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/ftp.h"
#include "kora/group.h"
#include "kora/lock.h"
#include "kora/netbkp.h"
#include "kora/share.h"
#include "kora/user.h"
#include "migrate/config/config_steps.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "userset/change_fixture.hpp"
#include "userset/userset_fixture.hpp"

namespace {

using namespace kora::test;

// A hash no account of the fixture has.
constexpr char kOtherHash[] = "$1$zyxwvuts$ZYXWVUTSRQPONMLKJIHGFE";

// ---- The next writers --------------------------------------------------------------

StringList NamesList(const std::vector<std::string> &names) {
	StringList list = NewList();
	for (const std::string &name : names) {
		KLIBSZLIST *items = list.release();
		EXPECT_EQ(KLIBSzListPush(&items, name.c_str()), 0);
		list.reset(items);
	}
	return list;
}

// The configuration steps of the update that write the account files, in the order
// of a run. Run once on the fixture first, so that the system accounts they add are
// there (and in the checkers' readings) when they meet a change.
void RunUpdaterAccountSteps() {
	EXPECT_EQ(UPDTAddFtpAccounts(), 0);
	EXPECT_EQ(UPDTRewritePasswdHomes(), 0);
	EXPECT_EQ(UPDTWriteUserConf(), 0);
	EXPECT_EQ(UPDTAddMailUsers(), 0);
}

// A writer that meets the change a kill left: what it does, and what must show of it
// afterwards (nothing of its own may be lost to the change finished after it).
struct Next {
	const char *name;
	void (*call)();
	void (*check)();
	void (*prepare)();  // run on the fixture before the readings: NULL for none
	bool rsync_files_only = false;  // meets only the changes of the rsync files
};

const Next kNexts[] = {
    {"Lookup",
     [] {
	     KORAUSER *carol = nullptr;
	     ASSERT_EQ(KORAUserGet("carol", &carol), 0) << std::hex << KLIBErrorGet();
	     KORAUserFree(carol);
     },
     [] {}, nullptr},
    {"Setter",
     [] {
	     Call carol({{"carol", "carol", nullptr, 1028}});
	     ASSERT_EQ(carol.Set(), 0) << std::hex << KLIBErrorGet();
     },
     [] {}, nullptr},
    {"UserDump", [] { Dump(KLIB_LOCK_REQ_PW_GR_SMB_EX, KORAUserDBOpenDefault, KORAUserDBDump, KORAUserDBClose); },
     [] {}, nullptr},
    {"GroupDump",
     [] { Dump(KLIB_LOCK_REQ_PW_GR_SMB_EX, KORAGroupDBOpenDefault, KORAGroupDBDump, KORAGroupDBClose); }, [] {},
     nullptr},
    {"ShareDump", [] { Dump(kShareWriter, KORAShareDBOpenDefault, KORAShareDBDump, KORAShareDBClose); }, [] {},
     nullptr},
    {"ShareSetter",
     [] {
	     Locked(kShareWriter, [] {
		     ShareDb db(KORAShareDBOpenDefault());
		     ASSERT_TRUE(db);
		     ASSERT_TRUE(ChangeComment(db.get(), "DOCS", "set after"));
		     EXPECT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	     });
     },
     [] { EXPECT_NE(SectionOf(ReadFile(kSmbConf), "[docs]").find("comment=\"set after\""), std::string::npos); },
     nullptr},
    {"ChrootAdd", [] { EXPECT_EQ(KORAFTPAddChrootUser(NamesList({"mallory"}).get()), 0) << std::hex << KLIBErrorGet(); },
     [] { EXPECT_TRUE(HasLine(kChroot, "mallory")) << ReadFile(kChroot); }, nullptr},
    {"ChrootDelete",
     [] { EXPECT_EQ(KORAFTPDeleteChrootUser(NamesList({"carol"}).get()), 0) << std::hex << KLIBErrorGet(); },
     [] { EXPECT_FALSE(HasLine(kChroot, "carol")) << ReadFile(kChroot); }, nullptr},
    {"NetBackupSetter",
     [] { EXPECT_EQ(KORANetBackupSetServerPasswd(nullptr, "admin", "NEWROOT", NETBKP_OP_ADD), 0); },
     [] {
	     const std::string secrets = ReadFile(kSecrets);
	     EXPECT_NE(secrets.find("root:NEWROOT\n"), std::string::npos) << secrets;
	     EXPECT_EQ(secrets.find("root:OLD"), std::string::npos) << secrets;
     },
     nullptr, true},
    // Another program's line appended to the rsync configuration through the library.
    {"RsyncConfAppend",
     [] { EXPECT_EQ(KLIBFileAddLine("/etc/rsyncd.conf", nullptr, "# appended", OP_FIND_PREFIX), 1); },
     [] { EXPECT_TRUE(HasLine("/etc/rsyncd.conf", "# appended")) << ReadFile("/etc/rsyncd.conf"); }, nullptr, true},
    // Each of the update's rewrites alone (the steps before it in a run could settle the
    // change first), then all of them.
    {"UpdaterPasswdHomes", [] { EXPECT_EQ(UPDTRewritePasswdHomes(), 0); }, [] {}, RunUpdaterAccountSteps},
    {"UpdaterUserConf", [] { EXPECT_EQ(UPDTWriteUserConf(), 0); }, [] {}, RunUpdaterAccountSteps},
    {"UpdaterAccountSteps", RunUpdaterAccountSteps, [] {}, RunUpdaterAccountSteps},
};

// ---- The changes ------------------------------------------------------------------

// A change killed at each replacement: the call, what must agree after the next
// writer, and how many kills the walk must make at least.
struct Change {
	const char *name;
	int (*call)();
	void (*check)();
	int min_kills;
	bool changes_rsync_files;  // only these meet the network-backup setter (its 2 s pause a point)
};

int RenameAlice() { return Call({{"alice", "alice2", nullptr, 1026}}).Set(); }

void CheckAliceRenamedOrNot() {
	const std::string held = UserStateOf("alice", "alice2");
	KORAUSER *user = nullptr;
	EXPECT_EQ(KORAUserGet(held.c_str(), &user), 0) << held << std::hex << " " << KLIBErrorGet();
	KORAUserFree(user);
	// The rename, called again where it was undone, ends where it would have.
	if (held == "alice") {
		ASSERT_EQ(RenameAlice(), 0) << std::hex << KLIBErrorGet();
		EXPECT_EQ(UserStateOf("alice", "alice2"), "alice2");
	}
}

// A rename to rsync also changes the group smmsp and the network-backup files.
void CheckRsyncRenamedOrNot() {
	const bool renamed = PasswdLine("rsync") != "";
	EXPECT_NE(renamed, PasswdLine("bob") != "");
	EXPECT_EQ(ShadowLine("rsync") != "", renamed);
	EXPECT_EQ(SmbLine("rsync") != "", renamed);
	EXPECT_EQ(InList(WriteListOf("music"), "rsync"), renamed);
	EXPECT_EQ(InList(MembersLine("users"), "rsync"), renamed);
	EXPECT_EQ(InList(MembersLine("smmsp"), "rsync"), renamed) << GroupLine("smmsp");
	EXPECT_EQ(ReadFile(kSecrets).find("rsync:") != std::string::npos, renamed) << ReadFile(kSecrets);
	EXPECT_EQ(ReadFile("/etc/rsyncd.conf").find("auth users = root,rsync\n") != std::string::npos, renamed);
}

int RenameStaff() {
	GroupRecord team = LookUpGroup("staff");
	if (!team)
		return -1;
	team->szName = const_cast<char *>("team");
	return KORAGroupSet("staff", team.get());
}

void CheckStaffRenamedOrNot() {
	const bool renamed = GroupLine("team") != "";
	EXPECT_NE(renamed, GroupLine("staff") != "");
	EXPECT_TRUE(InList(WriteListOf("docs"), renamed ? "@team" : "@staff")) << WriteListOf("docs");
	EXPECT_EQ(AccountLine("/etc/group_desc", "team") != "", renamed);
}

int SetBobsPassword() {
	KORAUSER *bob = nullptr;
	if (KORAUserGet("bob", &bob) != 0)
		return -1;
	UserRecord owned(bob);
	KORAUSER *users[] = {bob};
	const char *hashes[] = {kOtherHash}, *lm[] = {kNewLm}, *nt[] = {kNewNt};
	return KORAUserSetPasswd(users, hashes, lm, nt, 1);
}

// Bob's hashes before the change, to tell an undone change.
std::string g_bob_hash, g_bob_nt;

void CheckPasswordSetOrNot() {
	const bool changed = Field(ShadowLine("bob"), 1) == kOtherHash;
	EXPECT_EQ(Field(SmbLine("bob"), 3) == kNewNt, changed) << SmbLine("bob");
	if (!changed) {
		EXPECT_EQ(Field(ShadowLine("bob"), 1), g_bob_hash);
		EXPECT_EQ(Field(SmbLine("bob"), 3), g_bob_nt);
	}
}

const Change kChanges[] = {
    // the record twice, four account files, smb.conf, the group files
    {"UserRename", RenameAlice, CheckAliceRenamedOrNot, 8, false},
    // the record twice, four account files, smb.conf, the group files, the rsync files
    {"RenameToRsync", [] { return Call({{"bob", "rsync", "bobpass", 1027}}).Set(); }, CheckRsyncRenamedOrNot, 11,
     true},
    // the record twice, the group files, smb.conf
    {"GroupRename", RenameStaff, CheckStaffRenamedOrNot, 4, false},
    // the record twice, four account files
    {"PasswordChange", SetBobsPassword, CheckPasswordSetOrNot, 5, false},
};

struct Case {
	const Change *change;
	const Next *next;
};

std::vector<Case> Cases() {
	std::vector<Case> cases;
	for (const Change &change : kChanges)
		for (const Next &next : kNexts)
			if (change.changes_rsync_files || !next.rsync_files_only)
				cases.push_back({&change, &next});
	return cases;
}

class KilledChange : public testing::TestWithParam<Case> {};

TEST_P(KilledChange, IsFinishedOrUndoneByTheNextWriter) {
	const Change &change = *GetParam().change;
	const Next &next = *GetParam().next;
	int kills = 0;
	for (int n = 1;; ++n) {
		WriteKillFixture();
		if (next.prepare != nullptr)
			next.prepare();
		const Readings before = Read();
		g_bob_hash = Field(ShadowLine("bob"), 1);
		g_bob_nt = Field(SmbLine("bob"), 3);
		if (!KilledAt(n, change.call))
			break;
		++kills;
		SCOPED_TRACE(std::string("killed before replacement ") + std::to_string(n) + ", then " + next.name);
		next.call();
		EXPECT_FALSE(FileExists(kora::kChangeRecordPath)) << "the next writer settled the change";
		change.check();
		next.check();
		ExpectWhole(before);
	}
	EXPECT_GE(kills, change.min_kills);
}

std::string CaseName(const testing::TestParamInfo<Case> &info) {
	return std::string(info.param.change->name) + "Then" + info.param.next->name;
}

INSTANTIATE_TEST_SUITE_P(NextCall, KilledChange, testing::ValuesIn(Cases()), CaseName);

}  // namespace
