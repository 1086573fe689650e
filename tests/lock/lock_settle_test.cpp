// Who settles a change of several files a killed process left, and who waits for
// whom meanwhile: a take nested inside a held lock neither settles nor stalls
// another taker; a process that only looks at the record never makes it seem live to
// a writer, who then neither writes over it nor is refused; readers that keep taking
// the account locks shared never keep a writer out past its timeout.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/ftp.h"
#include "kora/group.h"
#include "kora/list.h"
#include "kora/lock.h"
#include "kora/netbkp.h"
#include "lock/lock_probe.hpp"
#include "lock/lock_table.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"

using namespace kora::test;

namespace {

constexpr char kCache[] = "/tmp/.db.test.name.0966";
constexpr char kList[] = SZF_FTP_CHROOT_LIST;
constexpr char kNames[] = "/etc/test.names";  // a second file of the changes below

int WaitFor(pid_t child) {
	int status = 0;
	EXPECT_EQ(waitpid(child, &status, 0), child);
	return status;
}

// A change begun (its record written, naming kCache) by a child that is then killed;
// `looked_at` checks that its record is there (no other process settled it yet).
void LeaveADeadChange(bool looked_at = true) {
	WriteFile(kCache, "cache\n");
	const pid_t child = fork();
	if (child == 0) {
		kora::FileChange change;
		if (change.begin({kCache}, {kNames}).ok())
			raise(SIGKILL);
		_exit(2);
	}
	const int status = WaitFor(child);
	ASSERT_TRUE(WIFSIGNALED(status)) << "begin failed: " << status;
	if (looked_at) {
		ASSERT_TRUE(FileExists(kora::kChangeRecordPath));
	}
}

void KillBeforeAMove(const char *target) {
	if (std::strcmp(target, kora::kChangeRecordPath) != 0)
		raise(SIGKILL);
}

// A change of kList and kNames, both to `text`, committed (its moves recorded) and
// killed before its first move, by a child holding the locks as a writer does.
void LeaveACommittedChange(const std::string &text) {
	const pid_t child = fork();
	if (child == 0) {
		kora::SettingsLock list_lock;
		if (ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT) != 0 ||
		    !kora::take_change_file_lock(&list_lock, kList).ok())
			_exit(2);
		kora::FileChange change;
		if (!change.begin({}, {kList, kNames}).ok())
			_exit(3);
		for (const char *target : {kList, kNames}) {
			kora::AtomicFile out;
			if (!out.open(target, kora::FileAttributes::process_owned(0644)).ok() ||
			    !out.write(text.data(), text.size()).ok() || !out.finish().ok() || !change.add(out).ok())
				_exit(4);
		}
		kora::set_replace_hook(KillBeforeAMove);
		(void)change.commit();
		_exit(5);
	}
	const int status = WaitFor(child);
	ASSERT_TRUE(WIFSIGNALED(status)) << "the change was not made: " << status;
	ASSERT_TRUE(FileExists(kora::kChangeRecordPath));
}

// A list of names for the chroot list's setter.
struct Names {
	explicit Names(const char *name) : list(PslKLIBSzListAlloc(512)) { EXPECT_EQ(KLIBSzListPush(&list, name), 0); }
	~Names() { KLIBSzListFree(list); }
	KLIBSZLIST *list;
};

// ---- A nested take ---------------------------------------------------------------------

// The network-backup setter's shape: the rsync files' lock held (taken settled), a
// change killed meanwhile, and the setter's own append to rsyncd.conf inside the lock.
// Another process's writer of the account files meets the change too: it settles it
// under the account locks, in their order, waiting for the rsync lock. The append
// must not settle (it would take the account locks while holding the rsync lock): it
// lands at once, and the other writer goes on once the rsync lock is let go.
TEST(NestedTake, AnAppendInsideTheRsyncLockNeitherSettlesNorStallsAnother) {
	WriteFile("/etc/rsyncd.conf", "auth users = root\n");
	// The writer is forked first: a child forked later would share the rsync lock's
	// open file, and so hold it past its release here.
	int pair[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
	const pid_t writer = fork();
	if (writer == 0) {
		char go;
		if (read(pair[1], &go, 1) != 1)
			_exit(3);
		(void)!write(pair[1], "s", 1);
		const double start = Now();
		if (ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT) != 0)
			_exit(1);
		(void)KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB);
		_exit(Now() - start < 3 ? 0 : 2);
	}
	kora::SettingsLock outer;
	ASSERT_TRUE(kora::take_change_file_lock(&outer, SZF_RSYNCD_CONF).ok());
	ASSERT_NO_FATAL_FAILURE(LeaveADeadChange());
	ASSERT_EQ(write(pair[0], "g", 1), 1);
	char byte;
	ASSERT_EQ(read(pair[0], &byte, 1), 1);
	usleep(300 * 1000);  // the writer is settling: the account locks held, the rsync lock awaited

	const double start = Now();
	EXPECT_EQ(KLIBFileAddLine("/etc/rsyncd.conf", nullptr, "# appended", OP_FIND_PREFIX), 1) << std::hex
	                                                                                       << KLIBErrorGet();
	EXPECT_LT(Now() - start, 1.0);
	outer.release();

	const int status = WaitFor(writer);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "1: refused, 2: stalled; " << status;
	EXPECT_NE(ReadFile("/etc/rsyncd.conf").find("\n# appended\n"), std::string::npos);
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
	close(pair[0]);
	close(pair[1]);
}

// ---- Lookers and writers ------------------------------------------------------------

void Probe() { (void)kora::file_change_left(); }

// A process looks at the record over and over, as every lookup and lock take does,
// while each round a committed change is killed before its moves and the chroot
// list's setter runs: the setter finishes the change first, every round, and is
// never refused.
TEST(LeftChange, ALookerNeverMakesItSeemLive) {
	Loopers looker(1, Probe);
	constexpr int kRounds = 100;
	for (int round = 0; round < kRounds; ++round) {
		SCOPED_TRACE(round);
		WriteFile(kList, "alice\n");
		WriteFile(kNames, "alice\n");
		ASSERT_NO_FATAL_FAILURE(LeaveACommittedChange("alice2\n"));
		Names zed("zed");
		ASSERT_EQ(KORAFTPAddChrootUser(zed.list), 0) << std::hex << KLIBErrorGet();
		ASSERT_EQ(ReadFile(kList), "alice2\nzed\n");
		ASSERT_EQ(ReadFile(kNames), "alice2\n");
		ASSERT_FALSE(FileExists(kora::kChangeRecordPath));
	}
}

// A change an older release left, its temporary files named "<file>." and six
// letters or digits. Committed, the next writer still finishes it: root's record
// names each of those files as the change's. Undone, such a file stays: by its name
// alone it may as well be a copy of the administrator's. The writer's own leftover
// goes.
TEST(LeftChange, AnOlderReleasesTemporaryFilesAreTakenOnlyWhereTheRecordNamesThem) {
	const std::string list_dir = "/usr/kora/etc", list_name = "ftpchroot.conf";
	WriteFile(kList, "alice\n");
	WriteFile(kNames, "alice\n");
	ASSERT_NO_FATAL_FAILURE(LeaveACommittedChange("alice2\n"));
	std::string record = ReadFile(kora::kChangeRecordPath);
	const std::pair<std::string, std::string> targets[] = {{list_dir, list_name}, {"/etc", "test.names"}};
	for (const auto &[dir, name] : targets) {
		const std::vector<std::string> temps = TempFilesOf(dir, name);
		ASSERT_EQ(temps.size(), 1u) << name;
		const std::string letters = temps[0].substr(temps[0].size() - 6);
		const std::string now = dir + "/" + temps[0], older = dir + "/" + name + "." + letters;
		ASSERT_EQ(rename(now.c_str(), older.c_str()), 0);
		ASSERT_NE(record.find(now), std::string::npos) << record;
		record.replace(record.find(now), now.size(), older);
	}
	WriteFile(kora::kChangeRecordPath, record, 0600);
	Names zed("zed");
	ASSERT_EQ(KORAFTPAddChrootUser(zed.list), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ReadFile(kList), "alice2\nzed\n");
	EXPECT_EQ(ReadFile(kNames), "alice2\n");
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));

	WriteFile("/etc/test.names.Ab3dE9", "a copy\n", 0600);
	WriteFile("/etc/test.names.kora-tmp.Ab3dE9", "left\n", 0600);
	ASSERT_NO_FATAL_FAILURE(LeaveADeadChange());
	Names amy("amy");
	ASSERT_EQ(KORAFTPAddChrootUser(amy.list), 0) << std::hex << KLIBErrorGet();
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
	EXPECT_EQ(ReadFile("/etc/test.names.Ab3dE9"), "a copy\n");
	EXPECT_FALSE(FileExists("/etc/test.names.kora-tmp.Ab3dE9"));
}

void LookUpAGroup() {
	KORAGROUP *group = nullptr;
	if (KORAGroupGet("users", &group) == 0)
		KORAGroupFree(group);
}

// Readers keep taking the account locks shared, one overlapping the next, while each
// round a change is killed and the chroot list's setter must settle it under the
// account locks, exclusive: every setter gets them within its timeout.
TEST(LeftChange, ReadersNeverKeepTheSettlingWriterOut) {
	WriteSmallFixture();
	KORAGROUP *group = nullptr;
	ASSERT_EQ(KORAGroupGet("users", &group), 0) << std::hex << KLIBErrorGet();
	KORAGroupFree(group);
	Loopers readers(3, LookUpAGroup);
	constexpr int kRounds = 10;
	for (int round = 0; round < kRounds; ++round) {
		SCOPED_TRACE(round);
		ASSERT_NO_FATAL_FAILURE(LeaveADeadChange(false));  // a reader may settle it first
		const std::string name = "user" + std::to_string(round);
		Names added(name.c_str());
		ASSERT_EQ(KORAFTPAddChrootUser(added.list), 0) << std::hex << KLIBErrorGet();
		ASSERT_FALSE(FileExists(kora::kChangeRecordPath));
		ASSERT_FALSE(FileExists(kCache));
	}
}

// A writer of the account files in a child, waiting (it holds their turns) while this
// process holds LOCK_PW shared: its exit status tells whether it got them.
pid_t StartAWaitingWriter() {
	const pid_t writer = fork();
	if (writer == 0) {
		(void)KLIBFileLockCloseAll();  // the parent's holds stay the parent's
		_exit(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT) == 0 ? 0 : 1);
	}
	usleep(300 * 1000);
	return writer;
}

// While a writer waits for a reader inside, a new reader is held back (a single
// attempt fails), and the writer gets in once the reader inside leaves.
TEST(Turns, AWaitingWriterHoldsNewReadersBack) {
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, KLIB_LOCK_TIMEOUT), 0);
	const pid_t writer = StartAWaitingWriter();
	EXPECT_NE(RunInChild([] {
		          (void)KLIBFileLockCloseAll();
		          return ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SH, 0) == 0 ? 0 : 1;
	          }),
	          0);
	EXPECT_EQ(KLIBFileUnlock(LOCK_PW), 0);
	const int status = WaitFor(writer);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A reader inside that takes one more lock goes on at once, although the waiting
// writer holds that lock's turn: waiting there, it would wait for a writer that waits
// for it.
TEST(Turns, ANestedTakeNeverWaitsAtATurn) {
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, KLIB_LOCK_TIMEOUT), 0);
	const pid_t writer = StartAWaitingWriter();
	const double start = Now();
	EXPECT_EQ(ErrKLIBFileLock(LOCK_GR | KLIB_LOCK_SHARED, KLIB_LOCK_TIMEOUT), 0);
	EXPECT_LT(Now() - start, 1.0);
	EXPECT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR), 0);
	const int status = WaitFor(writer);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The same readers against a writer's plain take of the account locks.
TEST(Turns, ReadersNeverKeepAWriterOut) {
	WriteSmallFixture();
	Loopers readers(3, LookUpAGroup);
	for (int round = 0; round < 10; ++round) {
		ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT), 0) << round;
		EXPECT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB), 0);
	}
}

}  // namespace
