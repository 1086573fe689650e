// Failures that must never cost an account: a build that fails part way (the
// device full, or the process killed) leaves no cache behind, so the next set
// writes every account back; a dump whose walk fails half way moves nothing in; a
// writer whose store fails puts the old entries back.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "kora/lock.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"

namespace {

using namespace kora::test;

const char *const kTextFiles[] = {"/etc/passwd", "/etc/shadow", "/etc/korauser.conf",
                                  "/usr/kora/etc/private/smbpasswd"};

// A generated fixture of `users` users and a few domain accounts and groups.
void WriteMediumFixture(int users) {
	ScaleSpec spec;
	spec.users = users;
	spec.domain_users = 50;
	spec.domain_groups = 5;
	spec.groups = 20;
	spec.big_groups = 0;
	WriteScaleFixture(spec);
}

// Changes one user's mail through the cache and dumps: every text file keeps every
// account (no file shrinks, no line is lost).
void SetOneUserAndCheckNothingShrinks(int users) {
	long long sizes[4];
	size_t lines[4];
	for (int i = 0; i < 4; ++i) {
		sizes[i] = FileSize(kTextFiles[i]);
		lines[i] = Lines(kTextFiles[i]).size();
	}
	UserDb db(KORAUserDBOpenDefault());
	ASSERT_TRUE(db) << std::hex << KLIBErrorGet();
	std::string name = ScaleUserName(7), key = name;
	for (char &c : key)
		c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
	UserRecord user = GetUser(db.get(), key);
	ASSERT_TRUE(user);
	std::string mail = "someone.else@example.com";
	user->szMail = mail.data();
	ASSERT_EQ(KORAUserDBSet(db.get(), key.c_str(), static_cast<int>(key.size()), user.get()), 0)
	    << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	for (int i = 0; i < 4; ++i) {
		EXPECT_GE(FileSize(kTextFiles[i]), sizes[i]) << kTextFiles[i];
		EXPECT_EQ(Lines(kTextFiles[i]).size(), lines[i]) << kTextFiles[i];
	}
	EXPECT_EQ(Lines("/etc/passwd").size(), static_cast<size_t>(users));
	EXPECT_TRUE(TmpFilesStartingWith(".db.user.build.").empty());
}

// A /tmp too small for the cache: the build fails on a full device.
void FailBuildOnAFullDevice() {
	MountTmpfs("/tmp", 192);
	EXPECT_EQ(KORAUserDBOpenDefault(), nullptr);
	EXPECT_TRUE(TmpFilesStartingWith(".db.user").empty());  // nothing of the build is left
	MountTmpfs("/tmp", 64 * 1024);  // room again
}

// A build killed part way: its half-made files stay behind, none of them live.
void KillTheBuild() {
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
		_exit(KORAUserDBOpenDefault() != nullptr ? 0 : 1);
	for (int i = 0; i < 20000 && FileSize(BuildFilePath(".db.user", ".db.user.name.0966")) < 64 * 1024; ++i)
		std::this_thread::sleep_for(std::chrono::microseconds(100));
	kill(child, SIGKILL);
	int status = 0;
	waitpid(child, &status, 0);
	ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended before it could be killed";
	EXPECT_FALSE(FileExists("/tmp/.db.user.name.0966"));
	EXPECT_FALSE(TmpFilesStartingWith(".db.user.build.").empty());
}

struct BuildFailureCase {
	const char *name;
	int users;
	void (*fail)();
};

const BuildFailureCase kBuildFailures[] = {
    {"DeviceFull", 4000, FailBuildOnAFullDevice},
    {"Killed", 20000, KillTheBuild},
};

void PrintTo(const BuildFailureCase &c, std::ostream *out) { *out << c.name; }

class FailedBuild : public testing::TestWithParam<BuildFailureCase> {};

TEST_P(FailedBuild, ThenOneSetKeepsEveryAccount) {
	WriteMediumFixture(GetParam().users);
	GetParam().fail();
	if (HasFatalFailure())
		return;
	SetOneUserAndCheckNothingShrinks(GetParam().users);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedBuild, testing::ValuesIn(kBuildFailures),
                         CaseName());

// A text file whose reads fail is not taken for an empty one: the build fails and
// leaves nothing.
TEST(AccountFailure, UnreadableTextFileFailsTheBuild) {
	WriteSmallFixture();
	ASSERT_EQ(unlink("/etc/shadow"), 0);
	LinkToUnreadable("/etc/shadow");
	EXPECT_EQ(KORAUserDBOpenDefault(), nullptr);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	EXPECT_TRUE(TmpFilesStartingWith(".db.user").empty());
	EXPECT_TRUE(SyslogContains("UserDBGetLineBuild() failed! koraerr=0x0A00"));
}

// The uid index loses its pages under an open handle: the walk fails half way, and
// the dump moves nothing in.
TEST(AccountFailure, DumpWhoseWalkFailsChangesNoFile) {
	WriteMediumFixture(3000);
	UserDb db(KORAUserDBOpenDefault());
	ASSERT_TRUE(db);
	std::string before[4];
	for (int i = 0; i < 4; ++i)
		before[i] = ReadFile(kTextFiles[i]);
	// The first leaf (the control keys and the lowest uids) stays readable, the
	// later leaves are gone.
	ASSERT_EQ(truncate("/tmp/.db.user.uid.0966", 16384), 0);
	EXPECT_EQ(KORAUserDBDump(db.get()), -1);
	EXPECT_TRUE(SyslogContains("KORABDbCursorGet() failed!"));
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(ReadFile(kTextFiles[i]), before[i]) << kTextFiles[i];
	EXPECT_TRUE(TmpFilesStartingWith("passwd.").empty());
}

struct UndoCase {
	const char *name;
	const char *old_name;         // NULL: a new user
	KORABDB *KORAUSERDB::*frozen;  // the file a store fails on
};

// Stores into a file opened read-only fail; everything before is put back.
const UndoCase kUndoCases[] = {
    {"RenameFailsAfterTheDeletes", "ALICE", &KORAUSERDB::pPWDShadow},
    {"NewUserFailsAtTheLastStore", nullptr, &KORAUSERDB::pPWDSMB},
};

void PrintTo(const UndoCase &c, std::ostream *out) { *out << c.name; }

class WriterUndo : public testing::TestWithParam<UndoCase> {};

TEST_P(WriterUndo, PutsTheOldEntriesBack) {
	const UndoCase &c = GetParam();
	WriteSmallFixture();
	UserDb db(KORAUserDBOpenDefault());
	ASSERT_TRUE(db);
	const std::vector<std::string> before = UserCacheRecords();
	std::string path = c.frozen == &KORAUSERDB::pPWDShadow ? "/tmp/.db.user.shadow.0966" : "/tmp/.db.user.smb.0966";
	KORABDbClose(db.get()->*c.frozen);
	db.get()->*c.frozen = KORABDbOpen(path.c_str(), O_RDONLY, 0);
	ASSERT_NE(db.get()->*c.frozen, nullptr);
	UserRecord user;
	if (c.old_name != nullptr) {
		user = GetUser(db.get(), c.old_name);
		ASSERT_TRUE(user);
		user->szName = const_cast<char *>("alicia");
	} else {
		KORAUSER *made = nullptr;
		ASSERT_EQ(KORAUserAlloc(&made, "zed", "secret", 1040, 100, "", nullptr, nullptr, -1, 0, nullptr, 0), 0);
		user.reset(made);
	}
	EXPECT_EQ(KORAUserDBSet(db.get(), c.old_name, c.old_name ? static_cast<int>(strlen(c.old_name)) : 0, user.get()), -1);
	db.reset();
	EXPECT_EQ(UserCacheRecords(), before);
	UserDb again(KORAUserDBOpenDefault());
	ASSERT_EQ(KORAUserDBDump(again.get()), 0);
	for (const auto &[file, content] : SmallAccountFiles()) {
		if (!file.starts_with("/etc/group")) {
			EXPECT_EQ(ReadFile(file), content) << file;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Stores, WriterUndo, testing::ValuesIn(kUndoCases),
                         CaseName());

}  // namespace

namespace {

using namespace kora::test;

// A dump whose rename is refused fails and leaves no copy of a text file behind for
// good: the copies carry unique names, so nothing would ever remove one that nothing
// names (a copy of /etc/shadow would keep its hashes). Refused at its first file the
// dump changed nothing and its copies go; refused later, the files before it are
// in, and the change's record names the copies left, which the next taker of the
// account locks moves in once the obstacle is gone.
struct BusyRenameCase {
	const char *name;
	const char *busy;  // the text file whose rename fails
	bool group;        // the group dump, else the user dump
	bool first;        // the dump's first file
};

const BusyRenameCase kBusyRenames[] = {
    {"Shadow", "/etc/shadow", false, false},
    {"Passwd", "/etc/passwd", false, false},
    {"Group", "/etc/group", true, true},
    {"GroupDescriptions", "/etc/group_desc", true, false},
};

void PrintTo(const BusyRenameCase &c, std::ostream *out) { *out << c.name; }

class BusyRename : public testing::TestWithParam<BusyRenameCase> {};

// The small fixture with the rename onto `path` refused (its content and mode kept).
void WriteFixtureWithBusyRename(const char *path) {
	WriteSmallFixture();
	struct stat st;
	ASSERT_EQ(stat(path, &st), 0);
	MakeRenameBusy(path, ReadFile(path), st.st_mode & 07777);
}

// The copies of the account files there are now.
std::vector<std::string> AccountFileCopies() {
	std::vector<std::string> copies;
	for (const char *base : {"passwd", "shadow", "korauser.conf", "group", "group_desc"})
		for (const std::string &name : TempFilesOf("/etc", base))
			copies.push_back(name);
	for (const std::string &name : TempFilesOf("/usr/kora/etc/private", "smbpasswd"))
		copies.push_back(name);
	return copies;
}

TEST_P(BusyRename, LeavesNoCopyBehindForGood) {
	const BusyRenameCase &c = GetParam();
	WriteSmallFixture();
	MakeRenameBusyInPlace(c.busy);
	if (c.group) {
		GroupDb db(KORAGroupDBOpenDefault());
		ASSERT_TRUE(db);
		EXPECT_EQ(KORAGroupDBDump(db.get()), -1);
	} else {
		UserDb db(KORAUserDBOpenDefault());
		ASSERT_TRUE(db);
		EXPECT_EQ(KORAUserDBDump(db.get()), -1);
	}
	EXPECT_EQ(KLIBErrorGet(), 0x2800);
	if (c.first) {
		EXPECT_EQ(AccountFileCopies(), std::vector<std::string>());
		EXPECT_FALSE(FileExists("/etc/.kora-change"));
	} else {
		EXPECT_FALSE(AccountFileCopies().empty());
		const std::string record = ReadFile("/etc/.kora-change");
		for (const std::string &copy : AccountFileCopies())
			EXPECT_NE(record.find(copy), std::string::npos) << copy << " is named by no record";
	}
	Unbind(c.busy);
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB), 0);
	EXPECT_EQ(AccountFileCopies(), std::vector<std::string>());
	EXPECT_FALSE(FileExists("/etc/.kora-change"));
}

INSTANTIATE_TEST_SUITE_P(Dumps, BusyRename, testing::ValuesIn(kBusyRenames), CaseName());

}  // namespace

namespace {

using namespace kora::test;

// A change whose dump fails is not kept by the cache: the text files never took it,
// so it must neither show in lookups nor be written by the next dump that succeeds
// (a deletion reported failed would otherwise take effect later, unasked).
struct FailedDumpCase {
	const char *name;
	const char *busy;  // the text file moved in first, whose rename fails
	bool group;
	bool (*change)(KORAUSERDB *users, KORAGROUPDB *groups);  // true when stored
	bool (*as_before)(KORAUSERDB *users, KORAGROUPDB *groups);
};

const FailedDumpCase kFailedDumps[] = {
    {"UserDeleted", "/usr/kora/etc/private/smbpasswd", false,
     [](KORAUSERDB *users, KORAGROUPDB *) { return KORAUserDBDelete(users, "ALICE") == 0; },
     [](KORAUSERDB *users, KORAGROUPDB *) { return KORAUserDBCheckExists(users, "ALICE", 5, nullptr, 0) == 1; }},
    {"UserMailChanged", "/usr/kora/etc/private/smbpasswd", false,
     [](KORAUSERDB *users, KORAGROUPDB *) {
	     UserRecord alice = GetUser(users, "ALICE");
	     alice->szMail = const_cast<char *>("new@example.com");
	     return alice && KORAUserDBSet(users, "ALICE", 5, alice.get()) == 0;
     },
     [](KORAUSERDB *users, KORAGROUPDB *) {
	     UserRecord alice = GetUser(users, "ALICE");
	     return alice && std::strcmp(alice->szMail, "alice@example.com") == 0;
     }},
    {"GroupDeleted", "/etc/group", true,
     [](KORAUSERDB *, KORAGROUPDB *groups) { return KORAGroupDBDelete(groups, "DEV", 3) == 0; },
     [](KORAUSERDB *, KORAGROUPDB *groups) { return KORAGroupDBCheckExists(groups, "DEV", 3, nullptr, 0) == 1; }},
};

void PrintTo(const FailedDumpCase &c, std::ostream *out) { *out << c.name; }

class FailedDump : public testing::TestWithParam<FailedDumpCase> {};

TEST_P(FailedDump, LeavesNoChangeInTheCache) {
	const FailedDumpCase &c = GetParam();
	ASSERT_NO_FATAL_FAILURE(WriteFixtureWithBusyRename(c.busy));
	{
		UserDb users(KORAUserDBOpenDefault());
		GroupDb groups(KORAGroupDBOpenDefault());
		ASSERT_TRUE(users && groups);
		ASSERT_TRUE(c.change(users.get(), groups.get())) << std::hex << KLIBErrorGet();
		EXPECT_EQ(c.group ? KORAGroupDBDump(groups.get()) : KORAUserDBDump(users.get()), -1);
	}
	UserDb users(KORAUserDBOpenDefault());
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(users && groups);
	EXPECT_TRUE(c.as_before(users.get(), groups.get()));
}

INSTANTIATE_TEST_SUITE_P(Dumps, FailedDump, testing::ValuesIn(kFailedDumps), CaseName());

}  // namespace

namespace {

// A dump killed part way leaves its temporary files (password hashes in
// /etc/shadow.kora-tmp.XXXXXX); the next dump of the same files removes them.
TEST(KilledDump, ItsTemporaryFilesAreRemovedByTheNext) {
	ScaleSpec spec;
	spec.users = 20000;
	spec.domain_users = 0;
	spec.domain_groups = 0;
	spec.groups = 10;
	spec.big_groups = 0;
	WriteScaleFixture(spec);
	ASSERT_TRUE(UserDb(KORAUserDBOpenDefault()));
	int killed = 0;
	for (int round = 0; round < 5 && killed == 0; ++round) {
		pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			UserDb db(KORAUserDBOpenDefault());
			_exit(db && KORAUserDBDump(db.get()) == 0 ? 0 : 1);
		}
		// Killed once its shadow copy exists (or when it ends first).
		int status = 0;
		bool ended = false;
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!ended && TempFilesOf("/etc", "shadow").empty() &&
		       std::chrono::steady_clock::now() < until)
			ended = waitpid(child, &status, WNOHANG) == child;
		if (!ended) {
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
		}
		killed += WIFSIGNALED(status) ? 1 : 0;
	}
	ASSERT_GT(killed, 0) << "no dump was killed before it ended";
	EXPECT_FALSE(TempFilesOf("/etc", "shadow").empty());
	UserDb db(KORAUserDBOpenDefault());
	ASSERT_TRUE(db) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAUserDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	for (const char *base : {"passwd", "shadow", "korauser.conf"})
		EXPECT_TRUE(TempFilesOf("/etc", base).empty()) << base;
	EXPECT_TRUE(TempFilesOf("/usr/kora/etc/private", "smbpasswd").empty());
	EXPECT_EQ(Lines("/etc/passwd").size(), static_cast<size_t>(spec.users));
}

}  // namespace
