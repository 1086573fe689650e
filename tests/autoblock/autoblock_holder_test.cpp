// Tests of the list's holders and what comes to them: a writer of the list inside the
// thread that holds it open for writing, a worker forked by a holder that lets go of
// its locks, and an open for writing among readers that keep the list open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "autoblock/autoblock_fixture.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/lock.h"
#include "lock/lock_probe.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"

using namespace kora::test;

namespace {

// Seconds a change may take when nothing holds it back.
constexpr double kPrompt = 1.0;
// Seconds an open for writing may wait for readers: well within the 30 s wait.
constexpr double kWithinWait = 5.0;

constexpr char kWritersLock[] = "/etc/koraIPs.deny.lock";
constexpr char kOpenersLock[] = "/etc/koraIPs.deny.open.lock";

std::vector<BlockRecord> SomeBlocks() {
	const int32_t now = static_cast<int32_t>(time(nullptr));
	return {{now - 30, "10.0.0.1"}, {now - 20, "10.0.0.2"}, {now - 10, "10.0.0.3"}};
}

// ---- A writer inside the thread's own open for writing ---------------------------------

struct InnerWriter {
	const char *name;
	std::function<int()> write;  // 0 on success
};

const InnerWriter kInnerWriters[] = {
    {"Add", [] { return KORAAutoBlockIPAdd("10.9.9.9"); }},
    {"WalkZeroingARecord", [] { return WalkZeroing("10.0.0.1"); }},
};

// The thread holds the list open for writing: a writer of the list from the same
// thread would replace the list under it and lose what the holder writes through its
// descriptor. It is refused at once with nothing written, and the holder's record
// lands.
TEST(ListHolders, AWriterInsideTheThreadsOwnOpenIsRefused) {
	WriteBlockSettings(0);
	for (const InnerWriter &writer : kInnerWriters) {
		SCOPED_TRACE(writer.name);
		const std::string old_bytes = EncodeBlockList(SomeBlocks());
		WriteFile(kBlockList, old_bytes);
		const int fd = AutoBlockIFileOpen(kBlockList, O_RDWR, LOCK_EX);
		ASSERT_GE(fd, 0) << std::hex << KLIBErrorGet();

		KLIBErrorSetCode(0);
		const double start = Now();
		EXPECT_EQ(writer.write(), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0400);
		EXPECT_LT(Now() - start, kPrompt);
		EXPECT_EQ(ReadFile(kBlockList), old_bytes);
		EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());

		const std::string own = EncodeBlockList({{static_cast<int32_t>(time(nullptr)), "10.8.8.8"}});
		EXPECT_EQ(pwrite(fd, own.data(), own.size(), static_cast<off_t>(old_bytes.size())),
		          static_cast<ssize_t>(own.size()));
		AutoBlockIFileClose(fd);
		EXPECT_EQ(ReadFile(kBlockList), old_bytes + own);
		EXPECT_EQ(ProbeLock(kWritersLock), LockState::kFree);
	}
}

// ---- A worker that let go ------------------------------------------------------------

// Whether this process has a lock file of the library's open: a descriptor of a
// "*.lock" file or of a file in /tmp/lock.
bool HoldsALockFile() {
	DIR *fds = opendir("/proc/self/fd");
	if (fds == nullptr)
		return true;  // cannot tell: counted as holding
	bool holds = false;
	for (struct dirent *entry; (entry = readdir(fds)) != nullptr;) {
		const std::string link = std::string("/proc/self/fd/") + entry->d_name;
		char target[PATH_MAX];
		const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
		if (n <= 0)
			continue;
		const std::string path(target, static_cast<size_t>(n));
		holds = holds || path.starts_with("/tmp/lock/") || path.ends_with(".lock");
	}
	closedir(fds);
	return holds;
}

// A child forked while the list is held open: it lets go of its parent's locks as
// lock.h asks, closes the list and lives on until destroyed. let_go() tells whether
// it then held no lock file.
class Worker {
 public:
	explicit Worker(int list_fd) {
		int ready[2], done[2];
		if (pipe(ready) != 0 || pipe(done) != 0)
			return;
		pid_ = fork();
		if (pid_ == 0) {
			close(ready[0]);
			close(done[1]);
			const bool let_go = KLIBFileLockCloseAll() == 0 && close(list_fd) == 0 && !HoldsALockFile();
			(void)!write(ready[1], let_go ? "y" : "n", 1);
			char byte;
			(void)!read(done[0], &byte, 1);
			_exit(0);
		}
		close(ready[1]);
		close(done[0]);
		done_ = done[1];
		char byte = 'n';
		let_go_ = read(ready[0], &byte, 1) == 1 && byte == 'y';
		close(ready[0]);
	}
	~Worker() {
		close(done_);
		if (pid_ > 0)
			(void)waitpid(pid_, nullptr, 0);
	}
	Worker(const Worker &) = delete;
	Worker &operator=(const Worker &) = delete;
	bool let_go() const { return let_go_; }

 private:
	pid_t pid_ = -1;
	int done_ = -1;
	bool let_go_ = false;
};

struct HeldOpen {
	const char *name;
	int flags, lock_op;
	std::function<int()> next;  // what goes in once the holder closes; 0 on success
};

int OpenForWriting() {
	const int fd = AutoBlockIFileOpen(kBlockList, O_RDWR, LOCK_EX);
	AutoBlockIFileClose(fd);
	return fd >= 0 ? 0 : -1;
}

const HeldOpen kHeldOpens[] = {
    {"Writer", O_RDWR, LOCK_EX, [] { return KORAAutoBlockIPAdd("10.9.9.9"); }},
    {"Reader", O_RDONLY, LOCK_SH, OpenForWriting},
};

// The worker holds none of the list's locks once it let go; the holder's stay in
// force until it closes the list, and then the next change goes in at once while the
// worker lives on.
TEST(ListHolders, AWorkerThatLetGoHoldsNothing) {
	WriteBlockSettings(0);
	for (const HeldOpen &held : kHeldOpens) {
		SCOPED_TRACE(held.name);
		WriteFile(kBlockList, EncodeBlockList(SomeBlocks()));
		const int fd = AutoBlockIFileOpen(kBlockList, held.flags, held.lock_op);
		ASSERT_GE(fd, 0) << std::hex << KLIBErrorGet();
		Worker worker(fd);
		EXPECT_TRUE(worker.let_go());
		EXPECT_NE(ProbeLock(kOpenersLock), LockState::kFree);

		AutoBlockIFileClose(fd);
		// Else the change below would wait out its 30 s.
		ASSERT_EQ(ProbeLock(kOpenersLock), LockState::kFree);
		ASSERT_EQ(ProbeLock(kWritersLock), LockState::kFree);
		const double start = Now();
		EXPECT_EQ(held.next(), 0) << std::hex << KLIBErrorGet();
		EXPECT_LT(Now() - start, kPrompt);
	}
}

// A worker forked while another thread of the process opens and closes the list over
// and over: the descriptor of the openers' lock that thread has open at the fork,
// held or about to be, is the worker's too, and no table names it. Once the thread
// has let go, the lock is free all the same, however long the worker lives.
TEST(ListHolders, AWorkerForkedWhileAnotherThreadOpensTheListHoldsNothing) {
	WriteFile(kBlockList, EncodeBlockList(SomeBlocks()));
	// The openers' lock file there before the first probe, however late the thread
	// starts on a busy machine.
	AutoBlockIFileClose(AutoBlockIFileOpen(kBlockList, O_RDONLY, LOCK_SH));
	for (int round = 0; round < 20; ++round) {
		SCOPED_TRACE(round);
		std::atomic<bool> stop{false};
		std::thread reader([&stop] {
			while (!stop.load())
				AutoBlockIFileClose(AutoBlockIFileOpen(kBlockList, O_RDONLY, LOCK_SH));
		});
		usleep(200);
		Worker worker(-1);  // what it says of its own descriptors is not looked at here
		stop = true;
		reader.join();
		EXPECT_EQ(ProbeLock(kOpenersLock), LockState::kFree);
	}
}

// ---- Takes across the list's locks and the lock table's ---------------------------------

// One of two root processes that meet once each holds what it holds: the call it
// then makes ends 0, or with the library's code.
struct Part {
	std::function<bool()> hold;  // true when held
	std::function<int()> call;   // 0 when it went in
	std::function<void()> release;
};

std::function<bool()> Hold(int lock) {
	return [lock] { return ErrKLIBFileLock(lock | KLIB_LOCK_EXCLUSIVE, KLIB_LOCK_TIMEOUT) == 0; };
}
std::function<void()> Unlock(int lock) {
	return [lock] { (void)KLIBFileUnlock(lock); };
}
int g_list = -1;  // the list a part holds open, in its own process

std::function<bool()> HoldList(int flags, int lock_op) {
	return [flags, lock_op] { return (g_list = AutoBlockIFileOpen(kBlockList, flags, lock_op)) >= 0; };
}
void CloseList() { AutoBlockIFileClose(g_list); }
bool HoldNothing() { return true; }
void ReleaseNothing() {}
int AppendToGroup() { return KLIBFileAddLine("/etc/group", nullptr, "cross:x:4343:", OP_FIND_PREFIX) == 1 ? 0 : -1; }
int Add() { return KORAAutoBlockIPAdd("10.9.9.9"); }
// An add made once the other part's add has taken the list.
int AddAMomentLater() {
	usleep(100000);
	return KORAAutoBlockIPAdd("10.9.9.8");
}

// Two root processes, each holding a lock and making a call that takes the other's:
// the holder of LOCK_KORAINFO that adds against an add that holds nothing (an add
// reads the auto-block settings under LOCK_KORAINFO); a holder of the list, open for
// writing or for reading, that appends to /etc/group (LOCK_GR) against the holder
// of LOCK_GR that adds or opens the list for writing; a holder of the list that adds
// (its settings read under LOCK_KORAINFO) against the holder of LOCK_KORAINFO that
// adds or opens the list for writing. Locks of a file come after the table's:
// nothing waits out a timeout, and each call goes in or is refused at once (0x0400)
// with nothing written.
TEST(ListHolders, TakesAcrossTheListsLocksAndTheTablesNeverWaitEachOtherOut) {
	struct Crosswise {
		const char *name;
		Part parts[2];
		int codes[2];  // how each call ends: 0, or the code it is refused with
	};
	const Crosswise cases[] = {
	    {"SettingsHolderAddsAnotherAdds",
	     {{Hold(LOCK_KORAINFO), AddAMomentLater, Unlock(LOCK_KORAINFO)}, {HoldNothing, Add, ReleaseNothing}},
	     {0, 0}},
	    {"WriterAppendsGroupHolderAdds",
	     {{HoldList(O_RDWR, LOCK_EX), AppendToGroup, CloseList}, {Hold(LOCK_GR), Add, Unlock(LOCK_GR)}},
	     {KLIB_ERR_LOCK_TIMEOUT, 0}},
	    {"ReaderAppendsGroupHolderOpensForWriting",
	     {{HoldList(O_RDONLY, LOCK_SH), AppendToGroup, CloseList}, {Hold(LOCK_GR), OpenForWriting, Unlock(LOCK_GR)}},
	     {KLIB_ERR_LOCK_TIMEOUT, 0}},
	    {"WriterAddsSettingsHolderAdds",
	     {{HoldList(O_RDWR, LOCK_EX), Add, CloseList}, {Hold(LOCK_KORAINFO), Add, Unlock(LOCK_KORAINFO)}},
	     {KLIB_ERR_LOCK_TIMEOUT, 0}},
	    {"ReaderAddsSettingsHolderOpensForWriting",
	     {{HoldList(O_RDONLY, LOCK_SH), Add, CloseList},
	      {Hold(LOCK_KORAINFO), OpenForWriting, Unlock(LOCK_KORAINFO)}},
	     {KLIB_ERR_LOCK_TIMEOUT, 0}},
	};
	WriteBlockSettings(0);
	ASSERT_EQ(KLIBFileLockCheckDir(), 0);
	for (const Crosswise &c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile(kBlockList, EncodeBlockList(SomeBlocks()));
		const std::string group = ReadFile("/etc/group");
		Meeting meeting;
		const double start = Now();
		const std::vector<int> ends = RunInChildren(2, [&](int i) {
			const Part &part = c.parts[i];
			if (!part.hold())
				return 0xFE;
			if (!meeting.ArriveAndWait(2))
				return 0xFD;
			const int end = part.call() == 0 ? 0 : KLIBErrorGet() >> 8;
			part.release();
			return end;
		});
		EXPECT_LT(Now() - start, 2 * kPrompt);
		for (int i = 0; i < 2; ++i)
			EXPECT_EQ(ends[i], c.codes[i] >> 8) << "part " << i;
		EXPECT_EQ(ReadFile("/etc/group"), group);
	}
}

// ---- Readers that keep the list open --------------------------------------------------

void ReadAWhile() {
	const int fd = AutoBlockIFileOpen(kBlockList, O_RDONLY, LOCK_SH);
	usleep(8000);
	AutoBlockIFileClose(fd);
}

// A reader that adds while it holds the list: its add waits for nothing the writer
// holds while it waits for the readers.
void ReadAndAdd() {
	const int fd = AutoBlockIFileOpen(kBlockList, O_RDONLY, LOCK_SH);
	(void)KORAAutoBlockIPAdd("10.7.7.7");
	usleep(8000);
	AutoBlockIFileClose(fd);
}

// Three root readers keep the list open shared, each for 8 ms, staggered so that one
// always holds it: an open for writing gets in well within its wait, round after
// round.
TEST(ListHolders, ReadersNeverKeepAnOpenForWritingOut) {
	WriteBlockSettings(0);
	for (void (*reader)() : {ReadAWhile, ReadAndAdd}) {
		SCOPED_TRACE(reader == ReadAWhile ? "ReadAWhile" : "ReadAndAdd");
		WriteFile(kBlockList, EncodeBlockList(SomeBlocks()));
		Loopers readers(3, reader, 3000);
		for (int round = 0; round < 5; ++round) {
			const double start = Now();
			const int fd = AutoBlockIFileOpen(kBlockList, O_RDWR, LOCK_EX);
			const double waited = Now() - start;
			AutoBlockIFileClose(fd);
			ASSERT_GE(fd, 0) << round << std::hex << " 0x" << KLIBErrorGet();
			ASSERT_LT(waited, kWithinWait) << round;
		}
	}
}

}  // namespace
