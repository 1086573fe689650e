// Tests of the list's readers beside its writers: a reader that holds the list open
// (in this process or another) neither refuses nor stalls an add, nor a walk that
// changes records; it keeps the list it opened, every record whole, mapped or read;
// adds made at the same time all land.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "autoblock/autoblock_fixture.hpp"
#include "kora/error.h"
#include "lock/lock_probe.hpp"
#include "support/faults.hpp"

using namespace kora::test;

namespace {

// Seconds a change may take while a reader holds the list: far below the 30 s a
// writer waits for a lock.
constexpr double kPrompt = 1.0;

// A list of more than one 64 KiB window: 9000 live blocks of 10.0.x.y, the first
// 10.0.0.1.
std::vector<BlockRecord> OldBlocks() {
	const int32_t now = static_cast<int32_t>(time(nullptr));
	std::vector<BlockRecord> records;
	for (int i = 0; i < 9000; ++i)
		records.push_back({now - 9000 + i, "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)});
	return records;
}

// The bytes of the list as the descriptor `fd` sees them, from its start to its end.
std::string ReadThrough(int fd) {
	std::string bytes;
	char buf[65536];
	for (off_t at = 0;; at += static_cast<off_t>(sizeof buf)) {
		const ssize_t n = pread(fd, buf, sizeof buf, at);
		if (n <= 0)
			return bytes;
		bytes.append(buf, static_cast<size_t>(n));
	}
}

// A change of the list made while a reader holds it, and the list it leaves.
struct Change {
	const char *name;
	std::function<int()> make;  // 0 on success
	std::function<std::vector<BlockRecord>(std::vector<BlockRecord>)> expected;
};

const Change kChanges[] = {
    {"Add", [] { return KORAAutoBlockIPAdd("10.9.9.9"); },
     [](std::vector<BlockRecord> old) {
	     old.push_back({0, "10.9.9.9"});  // the time is the add's
	     return old;
     }},
    {"WalkZeroingARecord", [] { return WalkZeroing("10.0.0.1"); },
     [](std::vector<BlockRecord> old) {
	     old[0] = {0, "0.0.0.0"};
	     return old;
     }},
};

// The list as it stands is `expected`; a time of 0 in an added record (one not
// zeroed, with an address) stands for "any time".
void ExpectList(const std::vector<BlockRecord> &expected) {
	std::vector<BlockRecord> now = ReadBlockList();
	ASSERT_EQ(now.size(), expected.size());
	for (size_t i = 0; i < now.size(); ++i) {
		if (expected[i].time == 0 && expected[i].address != "0.0.0.0")
			now[i].time = 0;
		ASSERT_EQ(now[i], expected[i]) << i;
	}
}

// This process holds the list open shared (the wait or no wait asked for alike),
// its bytes mapped and read through the descriptor; each change is made at once and
// the reader still sees the list it opened, every record whole.
TEST(ListReaders, ReaderInThisProcessHoldsBackNoChange) {
	WriteBlockSettings(0);
	for (const Change &change : kChanges)
		for (int lock_op : {LOCK_SH, LOCK_SH | LOCK_NB}) {
			SCOPED_TRACE(std::string(change.name) + " " + std::to_string(lock_op));
			const std::vector<BlockRecord> old = OldBlocks();
			const std::string old_bytes = EncodeBlockList(old);
			WriteFile(kBlockList, old_bytes);
			const int fd = AutoBlockIFileOpen(kBlockList, O_RDONLY, lock_op);
			ASSERT_GE(fd, 0) << std::hex << KLIBErrorGet();
			void *map = mmap(nullptr, old_bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
			ASSERT_NE(map, MAP_FAILED);

			KLIBErrorSetCode(0);
			const double start = Now();
			EXPECT_EQ(change.make(), 0) << std::hex << KLIBErrorGet();
			EXPECT_LT(Now() - start, kPrompt);

			EXPECT_EQ(ReadThrough(fd), old_bytes);
			EXPECT_EQ(std::string(static_cast<const char *>(map), old_bytes.size()), old_bytes);
			munmap(map, old_bytes.size());
			AutoBlockIFileClose(fd);
			ExpectList(change.expected(old));
			EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());
		}
}

// Another process that holds the list open shared until told to let go: it then
// reads its copy again and ends with 0 when it is still the bytes it opened.
class HeldReader {
 public:
	HeldReader() {
		int ready[2], done[2];
		if (pipe(ready) != 0 || pipe(done) != 0)
			return;
		pid_ = fork();
		if (pid_ == 0) {
			close(ready[0]);
			close(done[1]);
			const int fd = AutoBlockIFileOpen(kBlockList, O_RDONLY, LOCK_SH);
			const std::string first = fd >= 0 ? ReadThrough(fd) : "";
			const char byte = fd >= 0 ? 'y' : 'n';
			(void)!write(ready[1], &byte, 1);
			char go;
			(void)!read(done[0], &go, 1);
			_exit(fd >= 0 && !first.empty() && ReadThrough(fd) == first ? 0 : 1);
		}
		close(ready[1]);
		close(done[0]);
		done_ = done[1];
		char byte = 'n';
		holds_ = read(ready[0], &byte, 1) == 1 && byte == 'y';
		close(ready[0]);
	}
	~HeldReader() { (void)Finish(); }
	HeldReader(const HeldReader &) = delete;
	HeldReader &operator=(const HeldReader &) = delete;

	bool holds() const { return holds_; }
	// Lets go; true when the reader's copy stayed as it opened it.
	bool Finish() {
		if (pid_ <= 0)
			return false;
		close(done_);
		int status = 0;
		waitpid(pid_, &status, 0);
		pid_ = -1;
		return WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}

 private:
	pid_t pid_ = -1;
	int done_ = -1;
	bool holds_ = false;
};

// Another process holds the list open shared: an add still lands at once.
TEST(ListReaders, ReaderInAnotherProcessHoldsBackNoAdd) {
	WriteBlockSettings(0);
	const std::vector<BlockRecord> old = OldBlocks();
	WriteFile(kBlockList, EncodeBlockList(old));
	HeldReader reader;
	ASSERT_TRUE(reader.holds());
	KLIBErrorSetCode(0);
	const double start = Now();
	EXPECT_EQ(KORAAutoBlockIPAdd("10.9.9.9"), 0) << std::hex << KLIBErrorGet();
	EXPECT_LT(Now() - start, kPrompt);
	EXPECT_TRUE(reader.Finish());  // its copy is the list it opened
	ExpectList(kChanges[0].expected(old));
}

// Two processes add at once while a third holds the list open: both adds land at
// once, neither loses the other's record.
TEST(ListReaders, TwoAddsAtOnceBesideAReaderBothLand) {
	WriteBlockSettings(0);
	const std::vector<BlockRecord> old = OldBlocks();
	WriteFile(kBlockList, EncodeBlockList(old));
	HeldReader reader;
	ASSERT_TRUE(reader.holds());
	static const char *const kAdded[] = {"10.7.7.1", "10.7.7.2"};
	const std::vector<int> statuses = RunInChildren(2, [](int i) {
		const double start = Now();
		if (KORAAutoBlockIPAdd(kAdded[i]) != 0)
			return 1;
		return Now() - start < kPrompt ? 0 : 2;
	});
	EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
	EXPECT_TRUE(reader.Finish());
	std::vector<BlockRecord> now = ReadBlockList();
	ASSERT_EQ(now.size(), old.size() + 2);
	EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin()));
	std::vector<std::string> added{now[old.size()].address, now[old.size() + 1].address};
	std::sort(added.begin(), added.end());
	EXPECT_EQ(added, (std::vector<std::string>{kAdded[0], kAdded[1]}));
	EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());
}

// An open for writing under LOCK_EX may change the list in place through its
// descriptor: it and the readers' opens still take turns, each way round (the first
// holder lets go after kHeld seconds, and only then does the other get the list).
TEST(ListReaders, InPlaceWriterAndReadersStillTakeTurns) {
	constexpr double kHeld = 1.5;
	WriteFile(kBlockList, EncodeBlockList(OldBlocks()));
	struct Open {
		int flags, lock_op;
	};
	struct Turn {
		Open first, second;
	};
	const Turn turns[] = {{{O_RDWR, LOCK_EX}, {O_RDONLY, LOCK_SH}},
	                      {{O_RDONLY, LOCK_SH}, {O_RDWR, LOCK_EX | LOCK_NB}}};
	for (const Turn &turn : turns) {
		SCOPED_TRACE(turn.first.flags);
		int go[2];
		ASSERT_EQ(pipe(go), 0);
		const pid_t second = fork();
		if (second == 0) {
			close(go[1]);
			char byte;
			if (read(go[0], &byte, 1) != 1)
				_exit(3);
			const double start = Now();
			const int fd = AutoBlockIFileOpen(kBlockList, turn.second.flags, turn.second.lock_op);
			const double waited = Now() - start;
			AutoBlockIFileClose(fd);
			_exit(fd < 0 ? 2 : waited < kHeld - 0.5 ? 1 : 0);
		}
		close(go[0]);
		const int fd = AutoBlockIFileOpen(kBlockList, turn.first.flags, turn.first.lock_op);
		EXPECT_GE(fd, 0);
		(void)!write(go[1], "x", 1);
		close(go[1]);
		usleep(static_cast<useconds_t>(kHeld * 1e6));
		AutoBlockIFileClose(fd);
		int status = 0;
		ASSERT_EQ(waitpid(second, &status, 0), second);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	}
}

}  // namespace
