// Tests of the list walker: windows of 64 KiB, the start offset, the expiry
// instant, each mode's result and output, mode 3 only on a writable shared mapping,
// a size larger than the locked file, and its refusals.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "autoblock/autoblock_fixture.hpp"
#include "core/settings_file.hpp"
#include "support/planter.hpp"
#include "kora/error.h"

using namespace kora::test;

namespace {

constexpr char kOut[] = "/tmp/walk.out";

uint32_t Addr(const char *text) {
	struct in_addr addr{};
	inet_pton(AF_INET, text, &addr);
	return addr.s_addr;
}

AUTOBLOCKMMAPPARAM Param(int mode, int size) {
	AUTOBLOCKMMAPPARAM p{};
	p.iProt = PROT_READ;
	p.iMapFlags = MAP_SHARED;
	p.iMode = mode;
	p.iLockOp = LOCK_EX | LOCK_NB;
	p.iOpenFlags = O_RDONLY;
	p.cbFile = size;
	p.szPath = kBlockList;
	return p;
}

// 8192 + 3 records, two windows: record i has time 1000 + i and address 10.0.x.y;
// the last three of the second window are 10.9.9.9.
std::vector<BlockRecord> TwoWindows() {
	std::vector<BlockRecord> records;
	for (int i = 0; i < 8192; ++i)
		records.push_back({1000 + i, "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)});
	records[5].address = "10.9.9.9";
	for (int i = 0; i < 3; ++i)
		records.push_back({9000000 + i, "10.9.9.9"});
	return records;
}

struct Walked {
	int result;
	std::vector<BlockRecord> out;
};

Walked WalkInto(const AUTOBLOCKMMAPPARAM &p, void *arg) {
	int fd = open(kOut, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	Walked w{AutoBlockIMmapProcess(&p, fd, arg), {}};
	close(fd);
	w.out = DecodeBlockList(ReadFile(kOut));
	return w;
}

TEST(ListWalk, CopyUnlessMatchAcrossWindows) {
	const std::vector<BlockRecord> records = TwoWindows();
	WriteFile(kBlockList, EncodeBlockList(records) + "xyz");
	uint32_t addr = Addr("10.9.9.9");
	Walked w = WalkInto(Param(AUTOBLOCK_MODE_COPY_UNLESS, static_cast<int>(FileSize(kBlockList))), &addr);
	EXPECT_EQ(w.result, 0);  // a live record matched
	std::vector<BlockRecord> expected;
	for (const BlockRecord &r : records)
		if (r.address != "10.9.9.9")
			expected.push_back(r);
	EXPECT_EQ(w.out, expected);
	addr = Addr("10.8.8.8");
	w = WalkInto(Param(AUTOBLOCK_MODE_COPY_UNLESS, static_cast<int>(FileSize(kBlockList))), &addr);
	EXPECT_EQ(w.result, 1);
	EXPECT_EQ(w.out, records);
}

TEST(ListWalk, CopyUnlessListedAndFind) {
	WriteFile(kBlockList, EncodeBlockList(TwoWindows()));
	const int size = static_cast<int>(FileSize(kBlockList));
	uint32_t listed[] = {Addr("10.9.9.9"), Addr("10.0.0.1"), 0};
	Walked w = WalkInto(Param(AUTOBLOCK_MODE_COPY_UNLISTED, size), listed);
	EXPECT_EQ(w.result, 0);
	EXPECT_EQ(w.out.size(), 8192u + 3 - 4 - 1);
	uint32_t addr = Addr("10.9.9.9");
	AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_FIND, size);
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &addr), 1);
	addr = Addr("10.8.8.8");
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &addr), 0);
}

// Records that end at or before the start offset are not visited; a whole window
// before it is not even mapped.
TEST(ListWalk, StartOffsetSkipsRecords) {
	WriteFile(kBlockList, EncodeBlockList(TwoWindows()));
	uint32_t addr = Addr("10.8.8.8");
	AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_COPY_UNLESS, static_cast<int>(FileSize(kBlockList)));
	p.cbStart = 65536 + 8;
	Walked w = WalkInto(p, &addr);
	ASSERT_EQ(w.out.size(), 2u);
	EXPECT_EQ(w.out[0].time, 9000001);
}

// With a period of one day, a record exactly 86400 seconds old has expired.
TEST(ListWalk, ExpiryInstant) {
	WriteFile(kBlockList, EncodeBlockList({{100000 - 86400, "10.0.0.1"}, {100000 - 86399, "10.0.0.2"},
	                                       {0, "10.0.0.3"}, {5, "0.0.0.0"}}));
	uint32_t addr = Addr("10.8.8.8");
	AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_COPY_UNLESS, 32);
	p.tNow = 100000;
	p.cSecExpire = 86400;
	Walked w = WalkInto(p, &addr);
	ASSERT_EQ(w.out.size(), 1u);
	EXPECT_EQ(w.out[0].address, "10.0.0.2");
	p.cSecExpire = 0;  // nothing expires; empty records are still skipped
	w = WalkInto(p, &addr);
	EXPECT_EQ(w.out.size(), 2u);
}

// A size beyond the locked file's end walks only what the file holds.
TEST(ListWalk, SizeBeyondTheFile) {
	WriteFile(kBlockList, EncodeBlockList({{7, "10.0.0.1"}}));
	uint32_t addr = Addr("10.8.8.8");
	Walked w = WalkInto(Param(AUTOBLOCK_MODE_COPY_UNLESS, 10 * 65536), &addr);
	EXPECT_EQ(w.result, 1);
	EXPECT_EQ(w.out.size(), 1u);
}

int g_seen = 0;
int CountAndStopAtThird(int, PAUTOBLOCKRECORD, void *) { return ++g_seen == 3 ? 1 : 0; }

TEST(ListWalk, CallerCallbackStopsTheWalk) {
	WriteFile(kBlockList, EncodeBlockList(TwoWindows()));
	AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_CALLBACK, static_cast<int>(FileSize(kBlockList)));
	p.pfnRecord = CountAndStopAtThird;
	g_seen = 0;
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, nullptr), 1);
	EXPECT_EQ(g_seen, 3);
}

// Mode 3 changes the file through its mapping: refused unless the mapping is
// writable and shared and the file open for writing.
TEST(ListWalk, ZeroMatchNeedsAWritableSharedMapping) {
	const std::string old = EncodeBlockList({{7, "10.0.0.1"}, {8, "10.0.0.2"}});
	WriteFile(kBlockList, old);
	uint32_t addr = Addr("10.0.0.1");
	struct Refused {
		int prot, flags, open_flags;
	} refused[] = {{PROT_READ, MAP_SHARED, O_RDWR},
	               {PROT_READ | PROT_WRITE, MAP_PRIVATE, O_RDWR},
	               {PROT_READ | PROT_WRITE, MAP_SHARED, O_RDONLY}};
	for (const Refused &r : refused) {
		AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_ZERO_MATCH, 16);
		p.iProt = r.prot;
		p.iMapFlags = r.flags;
		p.iOpenFlags = r.open_flags;
		KLIBErrorSetCode(0);
		EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &addr), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
		EXPECT_EQ(ReadFile(kBlockList), old);
	}
	AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_ZERO_MATCH, 16);
	p.iProt = PROT_READ | PROT_WRITE;
	p.iOpenFlags = O_RDWR;
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &addr), 0);
	EXPECT_EQ(ReadBlockList(), (std::vector<BlockRecord>{{0, "0.0.0.0"}, {8, "10.0.0.2"}}));
}

// The list shrinks under the walk (here the callback itself cuts it to one record
// at the first record): the walk ends where the list now ends, and the caller lives on
// (a mapping of the old size would have killed it with SIGBUS). It grows: the walk
// keeps to the size it was asked for.
int g_calls = 0;
int CutTheListOnce(int, PAUTOBLOCKRECORD, void *) {
	if (g_calls++ == 0) {
		const int fd = open(kBlockList, O_WRONLY);
		const int cut = ftruncate(fd, 8);
		close(fd);
		return cut == 0 ? 0 : 1;
	}
	return 0;
}

TEST(ListWalk, ListResizedUnderTheWalk) {
	std::vector<BlockRecord> records;
	for (int i = 0; i < 8 * 8192; ++i)
		records.push_back({1000 + i, "10." + std::to_string(i / 65025 + 1) + "." + std::to_string(i / 255 % 255) +
		                                 "." + std::to_string(i % 255 + 1)});
	WriteFile(kBlockList, EncodeBlockList(records));
	const int status = RunInChild([] {
		AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_CALLBACK, 8 * 8192 * 8);
		p.pfnRecord = CutTheListOnce;
		const int result = AutoBlockIMmapProcess(&p, -1, nullptr);
		// The first window was read before the cut; nothing after it is walked.
		return result == 0 && g_calls == 8192 ? 0 : 10 + result;
	});
	EXPECT_EQ(status, 0);  // not 128 + SIGBUS
	EXPECT_EQ(FileSize(kBlockList), 8);

	WriteFile(kBlockList, EncodeBlockList({{7, "10.0.0.1"}, {8, "10.0.0.2"}}));
	uint32_t addr = Addr("10.0.0.9");
	const Walked walked = WalkInto(Param(AUTOBLOCK_MODE_COPY_UNLESS, 8), &addr);
	EXPECT_EQ(walked.result, 1);
	ASSERT_EQ(walked.out.size(), 1u);
	EXPECT_EQ(walked.out[0].address, "10.0.0.1");
}

// The list's lock is root's own: a user who is not root holds every flock he can
// take on the list (everybody may read it), and neither the walk nor the list's
// opener, asked for a lock of any kind, waits for him.
TEST(ListWalk, AnotherUsersFlockOnTheListDoesNotStopIt) {
	WriteFile(kBlockList, EncodeBlockList({{7, "10.0.0.1"}}), 0644);
	for (int held_op : {LOCK_SH, LOCK_EX}) {
		SCOPED_TRACE(held_op);
		static int op;
		op = held_op;
		const pid_t holder = PlantAsNobody(
		    [] {
			    const int fd = open(kBlockList, O_RDONLY);
			    return fd >= 0 && flock(fd, op | LOCK_NB) == 0;
		    },
		    true);
		ASSERT_GT(holder, 0);
		uint32_t addr = Addr("10.0.0.1");
		const time_t start = time(nullptr);
		const AUTOBLOCKMMAPPARAM find = Param(AUTOBLOCK_MODE_FIND, 8);
		EXPECT_EQ(AutoBlockIMmapProcess(&find, -1, &addr), 1);
		for (int request : {LOCK_EX | LOCK_NB, LOCK_EX, LOCK_SH | LOCK_NB, LOCK_SH}) {
			const int fd = AutoBlockIFileOpen(kBlockList, O_RDONLY, request);
			EXPECT_GE(fd, 0) << request << std::hex << " 0x" << KLIBErrorGet();
			AutoBlockIFileClose(fd);
		}
		EXPECT_LE(time(nullptr) - start, 1);
		EndPlanter(holder);
	}
}

TEST(ListWalk, Refusals) {
	uint32_t addr = Addr("10.0.0.1");
	KLIBErrorSetCode(0);
	AUTOBLOCKMMAPPARAM p = Param(AUTOBLOCK_MODE_FIND, 8);
	EXPECT_EQ(AutoBlockIMmapProcess(&p, -1, &addr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NO_SUCH_FILE);  // no list
	WriteFile(kBlockList, EncodeBlockList({{7, "10.0.0.1"}}));
	struct Bad {
		int mode, size, fd;
		void *arg;
	} bad[] = {{AUTOBLOCK_MODE_FIND, 0, -1, &addr},        {AUTOBLOCK_MODE_FIND, 8, -1, nullptr},
	           {AUTOBLOCK_MODE_COPY_UNLESS, 8, -1, &addr}, {AUTOBLOCK_MODE_CALLBACK, 8, -1, &addr},
	           {5, 8, -1, &addr}};
	for (const Bad &b : bad) {
		p = Param(b.mode, b.size);
		KLIBErrorSetCode(0);
		EXPECT_EQ(AutoBlockIMmapProcess(&p, b.fd, b.arg), -1) << b.mode;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << b.mode;
	}
	EXPECT_EQ(AutoBlockIMmapProcess(nullptr, -1, &addr), -1);
	EXPECT_TRUE(SyslogContains("Bad parameters"));
}

// The opener: a held lock is waited for, then given up (here quickly checked: a
// free list is opened and locked at once, a missing one refused at once).
TEST(ListOpen, OpensLocksAndCloses) {
	EXPECT_EQ(AutoBlockIFileOpen(kBlockList, O_RDONLY, LOCK_EX | LOCK_NB), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NO_SUCH_FILE);
	EXPECT_EQ(AutoBlockIFileOpen(nullptr, O_RDONLY, LOCK_EX), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	umask(022);
	int fd = AutoBlockIFileOpen(kBlockList, O_RDWR | O_CREAT, LOCK_EX | LOCK_NB);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(umask(022), 022u);
	struct stat st{};
	ASSERT_EQ(stat(kBlockList, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
	// Held through the list's own lock, root's alone, until the list is closed.
	const auto other_root_takes_it = [] {
		return RunInChild([] {
			kora::SettingsLock lock;
			return lock.take(kBlockList, LOCK_EX, 100).ok() ? 0 : 1;
		});
	};
	EXPECT_EQ(other_root_takes_it(), 1);  // held
	AutoBlockIFileClose(fd);
	EXPECT_EQ(other_root_takes_it(), 0);  // released
	AutoBlockIFileClose(-1);
}

}  // namespace
