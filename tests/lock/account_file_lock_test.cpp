// Tests of the lock that stands for an account file (/etc/passwd, /etc/shadow,
// /etc/group ...) when root's appenders, database opens or the auto-block list's
// opener take it: the system's account tools (groupadd, useradd, passwd, usermod)
// run after each such call, for no "<file>.lock" they read as their own is
// left behind; an appender waits for the account lock's holder, as every writer of
// the account files does; and an empty "<file>.lock" an earlier build left is
// removed, while anything else at that name stays.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kora/autoblock.h"
#include "kora/bdb.h"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/lock.h"
#include "lock/lock_probe.hpp"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

// Every name the system's account tools and the C library read as a lock of theirs.
const char *const kToolLocks[] = {"/etc/passwd.lock", "/etc/shadow.lock", "/etc/group.lock",
                                  "/etc/gshadow.lock", "/etc/subuid.lock", "/etc/subgid.lock"};

// Runs the account tools that lock the account files; "" when each succeeded, else
// what the first failing one said.
std::string RunAccountTools(const std::string &suffix) {
	const std::string group = "tg" + suffix;
	const std::string user = "tu" + suffix;
	const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
	    {"/usr/sbin/groupadd", {group}},
	    {"/usr/sbin/useradd", {"-M", "-g", group, user}},
	    {"/usr/bin/passwd", {"-l", user}},
	    {"/usr/sbin/usermod", {"-c", "review", user}},
	};
	for (const auto &[program, args] : tools) {
		const RunResult run = Run(program, args);
		if (run.status != 0)
			return program + " exited " + std::to_string(run.status) + ": " + run.err;
	}
	return "";
}

struct Call {
	const char *what;
	std::function<bool()> call;  // true when it did what a caller expects
};

bool AppendTo(const char *file, const char *line) {
	return KLIBFileAddLine(file, nullptr, line, OP_FIND_PREFIX) == 1;
}

bool OpenAndCloseList(const char *file, int flags, int op) {
	const int fd = AutoBlockIFileOpen(file, flags, op);
	if (fd < 0)
		return false;
	AutoBlockIFileClose(fd);
	return true;
}

const Call kCalls[] = {
    {"an append to /etc/group", [] { return AppendTo("/etc/group", "review:x:4242:"); }},
    {"an append to /etc/passwd", [] { return AppendTo("/etc/passwd", "review:x:4242:4242::/:/bin/false"); }},
    {"an append to /etc/shadow", [] { return AppendTo("/etc/shadow", "review:!:19000:0:99999:7:::"); }},
    {"an append to /etc/gshadow", [] { return AppendTo("/etc/gshadow", "review:!::"); }},
    {"a database open of /etc/group", [] {
	     // Not a btree: refused, after the open lock was taken.
	     KORABDB *db = KORABDbOpen("/etc/group", O_RDWR, 0);
	     if (db != nullptr)
		     KORABDbClose(db);
	     return db == nullptr;
     }},
    {"a database open of /etc/passwd", [] {
	     KORABDB *db = KORABDbOpen("/etc/passwd", O_RDWR, 0);
	     if (db != nullptr)
		     KORABDbClose(db);
	     return db == nullptr;
     }},
    {"the list opener on /etc/passwd, shared", [] { return OpenAndCloseList("/etc/passwd", O_RDONLY, LOCK_SH); }},
    {"the list opener on /etc/shadow, exclusive", [] { return OpenAndCloseList("/etc/shadow", O_RDWR, LOCK_EX); }},
    {"the list opener on /etc/group, exclusive", [] { return OpenAndCloseList("/etc/group", O_RDWR, LOCK_EX); }},
};

TEST(AccountFileLock, AccountToolsRunAfterEveryCallThatLocksAnAccountFile) {
	int round = 0;
	for (const Call &c : kCalls) {
		SCOPED_TRACE(c.what);
		EXPECT_TRUE(c.call()) << std::hex << KLIBErrorGet();
		for (const char *lock : kToolLocks)
			EXPECT_FALSE(FileExists(lock)) << lock;
		EXPECT_EQ(RunAccountTools(std::to_string(round++)), "");
		EXPECT_TRUE(TableEmpty());
	}
}

// An appender of an account file takes turns with the account lock's holder (the
// account setters, the update's account steps): it goes on only once that holder
// lets go, and never in the middle of the holder's rewrite.
TEST(AccountFileLock, AppendWaitsForTheAccountLockHolder) {
	struct Case {
		const char *file;
		const char *lock;
		const char *line;
	};
	const Case cases[] = {
	    {"/etc/group", "/tmp/lock/lock_gr", "review:x:4242:"},
	    {"/etc/gshadow", "/tmp/lock/lock_gr", "review:!::"},
	    {"/etc/passwd", "/tmp/lock/lock_pw", "review:x:4242:4242::/:/bin/false"},
	    {"/etc/shadow", "/tmp/lock/lock_pw", "review:!:19000:0:99999:7:::"},
	};
	ASSERT_EQ(KLIBFileLockCheckDir(), 0);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		ForeignLock holder(c.lock, LOCK_EX);
		std::thread release([&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(1500));
			holder.Release();
		});
		const double start = Now();
		EXPECT_EQ(KLIBFileAddLine(c.file, nullptr, c.line, OP_FIND_PREFIX), 1) << std::hex << KLIBErrorGet();
		const double took = Now() - start;
		release.join();
		EXPECT_GE(took, 1.2);
		EXPECT_LT(took, 4.0);
		EXPECT_TRUE(TableEmpty());
	}
}

// A writer that holds the account locks (as the account setters do) appends to an
// account file at once: the appender adds a hold of its own, and leaves the
// writer's hold as it found it.
TEST(AccountFileLock, AppendInsideTheAccountLocksAddsAHold) {
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT), 0);
	const double start = Now();
	EXPECT_EQ(KLIBFileAddLine("/etc/group", nullptr, "review:x:4242:", OP_FIND_PREFIX), 1);
	EXPECT_EQ(KLIBFileAddLine("/etc/passwd", nullptr, "review:x:4242:4242::/:/bin/false", OP_FIND_PREFIX), 1);
	EXPECT_LT(Now() - start, 1.0);
	EXPECT_EQ(Entry(LOCK_PW).holds, 1);
	EXPECT_EQ(Entry(LOCK_GR).holds, 1);
	EXPECT_EQ(ProbeLock("/tmp/lock/lock_gr"), LockState::kExclusive);
	EXPECT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB), 0);
	EXPECT_TRUE(TableEmpty());
	EXPECT_FALSE(FileExists("/etc/group.lock"));
	EXPECT_FALSE(FileExists("/etc/passwd.lock"));
}

// A caller that holds LOCK_GR and not LOCK_PW (later and earlier in the lock
// table's order) gets none of the calls that take LOCK_PW for an account file: each
// is refused at once with 0x0400, takes nothing and leaves the file as it was.
TEST(AccountFileLock, CallsThatWouldTakeAnAccountLockOutOfOrderAreRefusedAtOnce) {
	struct Refusal {
		const char *what;
		std::function<bool()> call;  // true when it failed
	};
	const Refusal calls[] = {
	    {"an append to /etc/passwd",
	     [] { return KLIBFileAddLine("/etc/passwd", nullptr, "order:x:4444:4444::/:/bin/false", OP_FIND_PREFIX) == -1; }},
	    {"a database open of /etc/shadow", [] {
		     KORABDB *db = KORABDbOpen("/etc/shadow", O_RDWR, 0);
		     if (db != nullptr)
			     KORABDbClose(db);
		     return db == nullptr;
	     }},
	    {"the list opener on /etc/passwd, exclusive", [] { return !OpenAndCloseList("/etc/passwd", O_RDWR, LOCK_EX); }},
	};
	const std::string passwd = ReadFile("/etc/passwd");
	ASSERT_EQ(ErrKLIBFileLock(LOCK_GR | KLIB_LOCK_EXCLUSIVE, KLIB_LOCK_TIMEOUT), 0);
	for (const Refusal &c : calls) {
		SCOPED_TRACE(c.what);
		const double start = Now();
		EXPECT_TRUE(c.call());
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_LOCK_TIMEOUT);
		EXPECT_LT(Now() - start, 1.0);
		EXPECT_FALSE(Entry(LOCK_PW).held);
		EXPECT_EQ(Entry(LOCK_GR).holds, 1);
		EXPECT_EQ(ReadFile("/etc/passwd"), passwd);
	}
	EXPECT_EQ(KLIBFileUnlock(LOCK_GR), 0);
	EXPECT_TRUE(TableEmpty());
}

// Two root processes, one holding LOCK_PW and appending to /etc/group, the other
// holding LOCK_GR and appending to /etc/passwd, at the same time: neither waits for
// the other out of the lock table's order. Both finish well within the appenders'
// 30 s wait, each append landing whole or refused (0x0400) with its file as it was,
// and not both refused.
TEST(AccountFileLock, CrosswiseAppendsOfTwoHoldersNeverWaitEachOtherOut) {
	struct Holder {
		int lock;
		const char *file;
		const char *line;
	};
	const Holder holders[] = {
	    {LOCK_PW, "/etc/group", "cross:x:4343:"},
	    {LOCK_GR, "/etc/passwd", "cross:x:4343:4343::/:/bin/false"},
	};
	struct Case {
		const char *what;
		int operation;  // how each holds its own lock
	};
	const Case cases[] = {
	    {"held exclusive", KLIB_LOCK_EXCLUSIVE},
	    {"held shared", KLIB_LOCK_SHARED},
	};
	enum Outcome { kLanded, kRefused, kLockNotTaken, kNeverMet, kOtherFailure };
	ASSERT_EQ(KLIBFileLockCheckDir(), 0);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ClearSyslog();
		const std::string before[] = {ReadFile(holders[0].file), ReadFile(holders[1].file)};
		Meeting meeting;
		const double start = Now();
		const std::vector<int> outcomes = RunInChildren(2, [&](int i) {
			const Holder &h = holders[i];
			if (ErrKLIBFileLock(h.lock | c.operation, KLIB_LOCK_TIMEOUT) != 0)
				return kLockNotTaken;
			if (!meeting.ArriveAndWait(2))
				return kNeverMet;
			const int added = KLIBFileAddLine(h.file, nullptr, h.line, OP_FIND_PREFIX);
			const int code = KLIBErrorGet();
			(void)KLIBFileUnlock(h.lock);
			if (added == 1)
				return kLanded;
			return added == -1 && code == KLIB_ERR_LOCK_TIMEOUT ? kRefused : kOtherFailure;
		});
		EXPECT_LT(Now() - start, 2.0);
		int landed = 0;
		for (int i = 0; i < 2; ++i) {
			SCOPED_TRACE(holders[i].file);
			const std::string after = ReadFile(holders[i].file);
			if (outcomes[i] == kLanded) {
				++landed;
				EXPECT_EQ(after, before[i] + holders[i].line + "\n");
			} else {
				EXPECT_EQ(outcomes[i], kRefused);
				EXPECT_EQ(after, before[i]);
			}
		}
		EXPECT_GE(landed, 1);
		if (landed < 2) {
			EXPECT_TRUE(SyslogContains("later in the lock table's order"));
		}
		EXPECT_TRUE(TableEmpty());
	}
}

// What may stand at /etc/group.lock when root's first lock request comes: an empty
// file of root's, 0600, as an earlier build left it, is removed and the account
// tools run again; the account tools' own lock (a pid in it), a file of another
// mode, and a file someone holds stay as they are.
TEST(AccountFileLock, EmptyLockFileAnEarlierBuildLeftIsRemoved) {
	struct Case {
		const char *what;
		const char *content;
		mode_t mode;
		bool held;
		bool removed;
	};
	const Case cases[] = {
	    {"left by an earlier build", "", 0600, false, true},
	    {"the account tools' own", "4242", 0600, false, false},
	    {"made by hand", "", 0644, false, false},
	    {"held", "", 0600, true, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const int status = RunInChild([&] {
			WriteFile("/etc/group.lock", c.content, c.mode);
			struct stat before{};
			if (stat("/etc/group.lock", &before) != 0)
				return 10;
			std::unique_ptr<ForeignLock> holder;
			if (c.held)
				holder = std::make_unique<ForeignLock>("/etc/group.lock", LOCK_SH);
			if (ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, KLIB_LOCK_TIMEOUT) != 0)
				return 11;
			(void)KLIBFileUnlock(LOCK_PW);
			struct stat after{};
			const bool gone = stat("/etc/group.lock", &after) != 0;
			if (gone != c.removed)
				return 12;
			if (!gone && (after.st_ino != before.st_ino || ReadFile("/etc/group.lock") != c.content))
				return 13;
			return 0;
		});
		EXPECT_EQ(status, 0);
		if (c.removed) {
			EXPECT_EQ(RunAccountTools("left"), "");
		}
		(void)unlink("/etc/group.lock");
	}
}

}  // namespace
