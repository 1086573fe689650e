// Tests of adding a blocked address: the list rewritten with the live records of
// other addresses and the new one last, expiry, empty and partial records, the
// event of a new block; failures that must leave the old list and record nothing
// (a list that cannot be examined, a full disk); the file-creation mask left alone;
// and adds of four processes at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "autoblock/autoblock_fixture.hpp"
#include "kora/error.h"
#include "support/faults.hpp"

using namespace kora::test;

namespace {

// A record of a case: an address and its age in seconds; kNew marks the record the
// add writes (its time is the add's).
constexpr int kNew = -1;
struct Aged {
	const char *address;
	int age;
};

struct AddCase {
	const char *name;
	std::optional<std::vector<Aged>> before;  // nullopt: no list
	const char *tail;                         // bytes after the records
	int expire_days;
	const char *address;
	std::vector<Aged> after;
	int events;
};

const AddCase kAddCases[] = {
    {"MissingList", std::nullopt, "", 0, "10.0.0.1", {{"10.0.0.1", kNew}}, 1},
    {"EmptyList", std::vector<Aged>{}, "", 0, "10.0.0.1", {{"10.0.0.1", kNew}}, 1},
    {"LiveRecordMovesToTheEnd", std::vector<Aged>{{"10.0.0.1", 100}, {"10.0.0.2", 50}}, "", 0,
     "10.0.0.1", {{"10.0.0.2", 50}, {"10.0.0.1", kNew}}, 0},
    {"ExpiredRecordIsANewBlock", std::vector<Aged>{{"10.0.0.1", 86400}, {"10.0.0.2", 86000}}, "",
     1, "10.0.0.1", {{"10.0.0.2", 86000}, {"10.0.0.1", kNew}}, 1},
    {"ExpiredRecordsOfOthersDropped", std::vector<Aged>{{"10.0.0.3", 3 * 86400}}, "", 2,
     "10.0.0.1", {{"10.0.0.1", kNew}}, 1},
    {"NoExpiryKeepsOldBlocks", std::vector<Aged>{{"10.0.0.3", 400 * 86400}}, "", 0, "10.0.0.1",
     {{"10.0.0.3", 400 * 86400}, {"10.0.0.1", kNew}}, 1},
    {"EmptyRecordsDropped",
     std::vector<Aged>{{"10.0.0.5", -2}, {"0.0.0.0", 10}, {"10.0.0.6", 5}}, "", 0, "10.0.0.7",
     {{"10.0.0.6", 5}, {"10.0.0.7", kNew}}, 1},
    {"ZeroAddressIsANewBlock", std::nullopt, "", 0, "0.0.0.0", {{"0.0.0.0", kNew}}, 1},
    {"PartialRecordLeftOut", std::vector<Aged>{{"10.0.0.1", 5}}, "abc", 0, "10.0.0.2",
     {{"10.0.0.1", 5}, {"10.0.0.2", kNew}}, 1},
    // The expiry is computed in 64 bits: days × 86400 beyond 32 bits never makes a
    // block of a moment ago expired; a negative count is read as never.
    {"HundredYearExpiry", std::vector<Aged>{{"10.0.0.3", 60}}, "", 36500, "10.0.0.1",
     {{"10.0.0.3", 60}, {"10.0.0.1", kNew}}, 1},
    {"ExpiryJustPast32Bits", std::vector<Aged>{{"10.0.0.3", 60}}, "", 24856, "10.0.0.1",
     {{"10.0.0.3", 60}, {"10.0.0.1", kNew}}, 1},
    {"NegativeExpiryIsNever", std::vector<Aged>{{"10.0.0.3", 400 * 86400}}, "", -1, "10.0.0.1",
     {{"10.0.0.3", 400 * 86400}, {"10.0.0.1", kNew}}, 1},
};

void PrintTo(const AddCase &c, std::ostream *out) { *out << c.name; }
std::string AddName(const testing::TestParamInfo<AddCase> &info) { return info.param.name; }

// Age -2 stands for a record with time 0.
std::string Encode(const std::vector<Aged> &records, time_t now) {
	std::vector<BlockRecord> list;
	for (const Aged &r : records)
		list.push_back({r.age == -2 ? 0 : static_cast<int32_t>(now - r.age), r.address});
	return EncodeBlockList(list);
}

class AddressAdd : public testing::TestWithParam<AddCase> {};

TEST_P(AddressAdd, RewritesTheList) {
	const AddCase &c = GetParam();
	WriteBlockSettings(c.expire_days);
	const time_t now = time(nullptr);
	if (c.before)
		WriteFile(kBlockList, Encode(*c.before, now) + c.tail, 0600);
	ASSERT_EQ(KORAAutoBlockIPAdd(c.address), 0);
	const time_t later = time(nullptr);

	const std::vector<BlockRecord> after = ReadBlockList();
	ASSERT_EQ(after.size(), c.after.size());
	for (size_t i = 0; i < after.size(); ++i) {
		EXPECT_EQ(after[i].address, c.after[i].address) << i;
		if (c.after[i].age == kNew) {
			EXPECT_GE(after[i].time, now);
			EXPECT_LE(after[i].time, later);
		} else {
			EXPECT_EQ(after[i].time, now - c.after[i].age) << i;
		}
	}
	EXPECT_EQ(FileSize(kBlockList), static_cast<long long>(8 * c.after.size()));
	struct stat st{};
	ASSERT_EQ(stat(kBlockList, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());

	const std::vector<LogRecord> events = BlockEvents();
	ASSERT_EQ(static_cast<int>(events.size()), c.events);
	if (c.events == 1) {
		EXPECT_EQ(events[0].level, 2);
		EXPECT_EQ(events[0].strings[0], c.address);
		char when[64] = "";
		const time_t blocked = after.back().time;
		ctime_r(&blocked, when);
		EXPECT_EQ(events[0].strings[1] + "\n", when);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressAdd, testing::ValuesIn(kAddCases), AddName);

// The record of "0.0.0.0" is empty: the next add drops it.
TEST(AddressAddZero, NextAddDropsIt) {
	WriteBlockSettings(0);
	ASSERT_EQ(KORAAutoBlockIPAdd("0.0.0.0"), 0);
	ASSERT_EQ(KORAAutoBlockIPAdd("10.0.0.9"), 0);
	const std::vector<BlockRecord> after = ReadBlockList();
	ASSERT_EQ(after.size(), 1u);
	EXPECT_EQ(after[0].address, "10.0.0.9");
	EXPECT_EQ(BlockEvents().size(), 2u);
}

// Nothing is written or recorded for text that is no address, or no text.
TEST(AddressAddRefused, NoAddressNoChange) {
	WriteBlockSettings(0);
	const std::string old = EncodeBlockList({{1000, "10.0.0.1"}});
	WriteFile(kBlockList, old, 0666);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAAutoBlockIPAdd(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORAAutoBlockIPAdd("ten.0.0.1"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_IP);
	EXPECT_EQ(ReadFile(kBlockList), old);
	EXPECT_TRUE(BlockEvents().empty());
}

// A list that cannot be examined is not taken for an empty one: its blocks would be
// lost. Here it is a link to itself.
TEST(AddressAddFails, ListThatCannotBeExamined) {
	WriteBlockSettings(0);
	ASSERT_EQ(symlink(kBlockList, kBlockList), 0);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_STAT);
	struct stat st{};
	ASSERT_EQ(lstat(kBlockList, &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());
	EXPECT_TRUE(BlockEvents().empty());
	EXPECT_TRUE(SyslogContains("Fail to stat [/etc/koraIPs.deny], errno=[40/"));
}

// The disk fills up as the new record is appended: no block is reported that the
// list does not hold; the old list stays and no new file is left.
TEST(AddressAddFails, FullDiskAtTheAppend) {
	MountTmpfs("/etc", 64);
	WriteBlockSettings(0);
	std::vector<BlockRecord> records;
	for (int i = 0; i < 512; ++i)  // one page: the copy fits, the record after it does not
		records.push_back({1000 + i, "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256 + 0)});
	records[0].address = "10.2.0.1";
	const std::string old = EncodeBlockList(records);
	ASSERT_EQ(old.size(), 4096u);
	WriteFile(kBlockList, old, 0666);
	WriteFile("/etc/spare", std::string(4096, 's'));
	FillUp("/etc");
	ASSERT_EQ(unlink("/etc/spare"), 0);  // room for exactly the copy
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_EQ(ReadFile(kBlockList), old);
	EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());
	EXPECT_TRUE(BlockEvents().empty());
}

// The new list cannot be renamed into place: no block is reported, the old list
// stays and the new file is removed.
TEST(AddressAddFails, RenameRefused) {
	WriteBlockSettings(0);
	const std::string old = EncodeBlockList({{1000, "10.0.0.2"}});
	MakeRenameBusy(kBlockList, old, 0666);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_RENAME);
	EXPECT_EQ(ReadFile(kBlockList), old);
	EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());
	EXPECT_TRUE(BlockEvents().empty());
}

// The event log's settings file that the add's event creates gets the caller's
// file-creation mask, which the add leaves as it found it.
TEST(AddressAddMask, EventSettingsCreatedWithTheCallersMask) {
	WriteBlockSettings(0);
	unlink("/etc/koralog.conf");
	umask(022);
	ASSERT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), 0);
	EXPECT_EQ(umask(022), 022u);
	struct stat st{};
	ASSERT_EQ(stat("/etc/koralog.conf", &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
	ASSERT_EQ(stat(kBlockList, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);  // the list's own mode stands
	EXPECT_EQ(BlockEvents().size(), 1u);
}

// The list is root's 0644 whatever the caller's umask, and a list an older build
// left writable by everybody is brought to it by the next add.
TEST(AddressAddMode, RootsOwn0644UnderUmaskZero) {
	WriteBlockSettings(0);
	WriteFile(kBlockList, EncodeBlockList({{static_cast<int32_t>(time(nullptr)), "10.0.0.9"}}), 0666);
	const int status = RunInChild([] {
		umask(0);
		return KORAAutoBlockIPAdd("10.0.0.1") == 0 ? 0 : 1;
	});
	ASSERT_EQ(status, 0);
	struct stat st{};
	ASSERT_EQ(stat(kBlockList, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(ReadBlockList().size(), 2u);
}

// What adds killed part way left beside the list (copies nobody holds) goes with
// the next add; a copy a living add holds stays, and so does any other file.
TEST(AddressAddStale, NextAddRemovesTheCopiesOfAddsThatAreGone) {
	WriteBlockSettings(0);
	const std::string copy = EncodeBlockList({{7, "10.0.0.7"}});
	for (const char *name : {"/etc/koraIPs.deny.kora-tmp.Ab12Cd", "/etc/koraIPs.deny.kora-tmp.zzzzzz"})
		WriteFile(name, copy, 0644);
	WriteFile("/etc/koraIPs.deny.kora-tmp.held00", copy, 0644);
	WriteFile("/etc/koraIPs.deny.kept-name", copy, 0644);  // not a copy's name
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const pid_t holder = fork();
	if (holder == 0) {
		const int fd = open("/etc/koraIPs.deny.kora-tmp.held00", O_RDONLY);
		(void)flock(fd, LOCK_EX);
		(void)!write(ready[1], "x", 1);
		pause();
		_exit(0);
	}
	char byte;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	ASSERT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), 0);
	kill(holder, SIGKILL);
	waitpid(holder, nullptr, 0);
	EXPECT_EQ(TempFilesOf("/etc", "koraIPs.deny"), std::vector<std::string>{"koraIPs.deny.kora-tmp.held00"});
	EXPECT_TRUE(FileExists("/etc/koraIPs.deny.kept-name"));
}

// A user who is not root (uid 65534) holds every flock he can take on the list,
// which everybody may read: the add does not wait for him, and the adds' own lock
// file is not his to open.
TEST(AddressAddLocalUser, ListHeldByAnotherUserDoesNotStopTheAdd) {
	WriteBlockSettings(0);
	WriteFile(kBlockList, EncodeBlockList({{static_cast<int32_t>(time(nullptr)), "10.0.0.9"}}), 0644);
	ASSERT_EQ(KORAAutoBlockIPAdd("10.0.0.8"), 0);  // makes the adds' lock file
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const pid_t holder = fork();
	if (holder == 0) {
		char held = 'n';
		if (setgid(65534) == 0 && setuid(65534) == 0) {
			const int list = open(kBlockList, O_RDONLY);
			held = list >= 0 && flock(list, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
			if (open(SZF_AUTOBLOCK_LOCK, O_RDONLY) >= 0)
				held = 'L';  // the adds' lock must not be his to open
		}
		(void)!write(ready[1], &held, 1);
		pause();
		_exit(0);
	}
	char held = 0;
	ASSERT_EQ(read(ready[0], &held, 1), 1);
	EXPECT_EQ(held, 'y');
	const time_t start = time(nullptr);
	EXPECT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), 0);
	EXPECT_LE(time(nullptr) - start, 2);
	kill(holder, SIGKILL);
	waitpid(holder, nullptr, 0);
	EXPECT_EQ(ReadBlockList().size(), 3u);
}

// Four processes add 250 addresses each at the same time: every address is in the
// list once, nothing is mixed or cut, and no new file is left behind.
TEST(AddressAddConcurrency, FourProcessesAtOnce) {
	WriteBlockSettings(0);
	constexpr int kProcesses = 4;
	constexpr int kEach = 250;
	int go[2];
	ASSERT_EQ(pipe(go), 0);
	std::vector<pid_t> children;
	for (int p = 0; p < kProcesses; ++p) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			close(go[1]);
			char byte;
			if (read(go[0], &byte, 1) != 0)  // all start when the pipe closes
				_exit(3);
			for (int i = 0; i < kEach; ++i) {
				const std::string address = "10." + std::to_string(p + 1) + "." +
				                            std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
				if (KORAAutoBlockIPAdd(address.c_str()) != 0)
					_exit(1);
			}
			_exit(0);
		}
		children.push_back(pid);
	}
	close(go[0]);
	close(go[1]);
	for (pid_t pid : children) {
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	}
	EXPECT_EQ(FileSize(kBlockList) % 8, 0);
	std::multiset<std::string> seen;
	for (const BlockRecord &r : ReadBlockList())
		seen.insert(r.address);
	EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kEach));
	for (int p = 0; p < kProcesses; ++p)
		for (int i = 0; i < kEach; ++i) {
			const std::string address = "10." + std::to_string(p + 1) + "." +
			                            std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
			EXPECT_EQ(seen.count(address), 1u) << address;
		}
	EXPECT_TRUE(TempFilesOf("/etc", "koraIPs.deny").empty());
}

}  // namespace
