// Tests of the two appending writers under concurrency: several processes appending
// lines and sections to one file at the same moment lose nothing and tear nothing,
// a section that many add at once is added once, and a failed append cuts back only
// its own text, and only while nothing follows it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file/file_internal.hpp"
#include "file_lines/lines_fixture.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "support/appliance.hpp"
#include "support/planter.hpp"

namespace {

using kora::test::Hash;
using kora::test::kFile;

// Runs `body(i)` in `count` forked processes that all start at the same moment
// (they wait on one pipe that the parent closes); true when every child exited 0.
bool RunTogether(int count, const std::function<int(int)> &body) {
	int start[2];
	if (pipe(start) != 0)
		return false;
	std::vector<pid_t> children;
	for (int i = 0; i < count; ++i) {
		pid_t pid = fork();
		if (pid == 0) {
			close(start[1]);
			char c;
			(void)!read(start[0], &c, 1);  // returns at the parent's close
			_exit(body(i));
		}
		children.push_back(pid);
	}
	close(start[0]);
	close(start[1]);
	bool all_ok = true;
	for (pid_t pid : children) {
		int status = 0;
		all_ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
		         WEXITSTATUS(status) == 0 && all_ok;
	}
	return all_ok;
}

std::vector<std::string> Lines(const std::string &text) {
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Line `n` of process `p`: lengths from a few bytes to a few hundred, so that
// appends of different sizes overlap in time.
std::string LineOf(int p, int n) {
	return "p" + std::to_string(p) + "-" + std::to_string(n) + "-" +
	       std::string(static_cast<size_t>((p * 37 + n * 53) % 300), static_cast<char>('a' + p));
}

TEST(FileAppendConcurrency, LinesFromSeveralProcessesAllArriveWhole) {
	constexpr int kProcs = 6;
	constexpr int kLinesEach = 60;
	kora::test::PutFile("first");  // no LF: exactly one appender adds it
	ASSERT_TRUE(RunTogether(kProcs, [](int p) {
		for (int n = 0; n < kLinesEach; ++n)
			if (KLIBFileAddLine(kFile, nullptr, LineOf(p, n).c_str(), OP_FIND_PREFIX) != 1)
				return 1;
		return 0;
	}));
	std::string text = kora::test::ReadFile(kFile);
	ASSERT_FALSE(text.empty());
	EXPECT_EQ(text.back(), '\n');
	std::vector<std::string> lines = Lines(text);
	ASSERT_EQ(lines.size(), 1u + kProcs * kLinesEach);
	EXPECT_EQ(lines[0], "first");
	std::vector<std::string> expected;
	for (int p = 0; p < kProcs; ++p)
		for (int n = 0; n < kLinesEach; ++n)
			expected.push_back(LineOf(p, n));
	std::vector<std::string> got(lines.begin() + 1, lines.end());
	std::sort(expected.begin(), expected.end());
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, expected);  // nothing lost, nothing torn, nothing doubled
	// Each process's lines keep their order.
	std::map<int, int> next;
	for (size_t i = 1; i < lines.size(); ++i) {
		int p = lines[i][1] - '0';
		EXPECT_EQ(lines[i], LineOf(p, next[p]++)) << "line " << i;
	}
}

TEST(FileAppendConcurrency, SectionsFromSeveralProcessesAreAllFound) {
	constexpr int kProcs = 8;
	constexpr int kSectionsEach = 25;
	kora::test::PutFile("[base]\nk=v\n");
	ASSERT_TRUE(RunTogether(kProcs, [](int p) {
		for (int n = 0; n < kSectionsEach; ++n) {
			std::string name = "set" + std::to_string(p) + "_" + std::to_string(n);
			std::string pad(static_cast<size_t>(n * 11), 'z');
			Hash pairs{{"owner", name.c_str()}, {"path", "/volume1/x"}, {"pad", pad.c_str()}};
			if (ErrKLIBFileAddSection(kFile, name.c_str(), pairs.get(), "\t%s=\"%s\"\n") != 1)
				return 1;
		}
		return 0;
	}));
	for (int p = 0; p < kProcs; ++p) {
		for (int n = 0; n < kSectionsEach; ++n) {
			std::string name = "set" + std::to_string(p) + "_" + std::to_string(n);
			PKLIBSZHASH hash = KLIBSzHashAlloc(0);
			EXPECT_EQ(KLIBFileGetSection(kFile, name.c_str(), &hash), 3) << name;
			const char *owner = SzKLIBSzHashGetValue(hash, "owner");
			EXPECT_EQ(owner != nullptr ? owner : "", name);
			const char *pad = SzKLIBSzHashGetValue(hash, "pad");
			EXPECT_EQ(pad != nullptr ? pad : "<none>", std::string(static_cast<size_t>(n * 11), 'z'));
			KLIBSzHashFree(hash);
		}
	}
	std::vector<std::string> lines = Lines(kora::test::ReadFile(kFile));
	EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
	                        [](const std::string &l) { return !l.empty() && l[0] == '['; }),
	          1 + kProcs * kSectionsEach);
}

// `count` processes add the section `name` holding `key`=`value` to `file` at once:
// how many of them added it (the others found it there), or -1 when one failed.
int AddOneSectionTogether(int count, const char *file, const char *name, const char *key, const char *value) {
	int added[2];
	if (pipe(added) != 0)
		return -1;
	const bool all_done = RunTogether(count, [&](int) {
		Hash pairs{{key, value}};
		const int r = ErrKLIBFileAddSection(file, name, pairs.get(), nullptr);
		if (r == 1)
			(void)!write(added[1], "+", 1);
		return r == 0 || r == 1 ? 0 : 1;
	});
	close(added[1]);
	char buf[64];
	const ssize_t adders = read(added[0], buf, sizeof buf);
	close(added[0]);
	return all_done ? static_cast<int>(adders) : -1;
}

TEST(FileAppendConcurrency, OneSectionAddedByManyAtOnceIsAddedOnce) {
	constexpr int kProcs = 8;
	kora::test::PutFile("[base]\n");
	EXPECT_EQ(AddOneSectionTogether(kProcs, kFile, "shared", "a", "1"), 1);  // exactly one added it
	EXPECT_EQ(kora::test::ReadFile(kFile), "[base]\n[shared]\na=1\n");
}

// The cut-back of a failed append, driven directly: the file ends with the bytes
// [start, end) that the failed call wrote, or another writer has appended since.
TEST(FileAppendCutBack, OnlyItsOwnTextAndOnlyWhileNothingFollows) {
	struct Case {
		const char *name;
		const char *before;   // the file before the call's partial write
		const char *written;  // what the call managed to write
		const char *later;    // what another writer appended since (may be "")
		const char *after;    // the file after the cut-back
	} cases[] = {
		{"nothing followed: cut back", "a\n", "partial li", "", "a\n"},
		{"another line followed: left", "a\n", "partial li", "b\n", "a\npartial lib\n"},
		{"on an empty file", "", "par", "", ""},
	};
	for (const Case &c : cases) {
		kora::test::PutFile(c.before);
		int fd = open(kFile, O_RDWR | O_APPEND | O_CLOEXEC);
		ASSERT_GE(fd, 0);
		std::string written = c.written;
		ASSERT_EQ(write(fd, written.data(), written.size()), static_cast<ssize_t>(written.size()));
		off_t end = lseek(fd, 0, SEEK_CUR);
		if (c.later[0] != '\0') {
			int other = open(kFile, O_WRONLY | O_APPEND | O_CLOEXEC);
			ASSERT_EQ(write(other, c.later, strlen(c.later)), static_cast<ssize_t>(strlen(c.later)));
			close(other);
		}
		kora::file::cut_back_own_text(fd, end - static_cast<off_t>(written.size()), end);
		close(fd);
		EXPECT_EQ(kora::test::ReadFile(kFile), c.after) << c.name;
	}
}

// A user who is not root can read the file (mode 0644) and hold its flock as long as
// he likes, also from a process whose parent, the one that took it, is gone (no
// lock listing names the holder then). Root's appenders take turns on a lock of
// their own, so they neither wait for him nor let each other in: the calls return
// at once, and eight root processes adding one new section add it once. In a
// directory only root writes in (on tmpfs and on the overlay root) and in /tmp.
struct ForeignHoldCase {
	const char *name;
	const char *file;
	bool taker_gone;  // the flock was taken by a process that exited, its child holds it
};

const ForeignHoldCase kForeignHolds[] = {
    {"RootsDirHolderAlive", kFile, false},
    {"RootsDirTakerGone", kFile, true},
    {"OverlayTakerGone", "/etc/kora-append.conf", true},
    {"TmpTakerGone", "/tmp/kora-append.conf", true},
};

void PrintTo(const ForeignHoldCase &c, std::ostream *out) { *out << c.name; }

class AppendUnderForeignHold : public testing::TestWithParam<ForeignHoldCase> {};

TEST_P(AppendUnderForeignHold, NeitherWaitsNorLetsTwoIn) {
	const ForeignHoldCase &c = GetParam();
	kora::test::WriteFile(c.file, "[base]\nk=v\n", 0644);
	const pid_t holder = kora::test::HoldFlockAsNobody(c.file, LOCK_EX, c.taker_gone);
	ASSERT_GE(holder, 0);
	Hash pairs{{"a", "1"}};
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(KLIBFileAddLine(c.file, nullptr, "added=1", OP_FIND_PREFIX), 1);
	EXPECT_EQ(ErrKLIBFileAddSection(c.file, "more", pairs.get(), nullptr), 1);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
	EXPECT_EQ(AddOneSectionTogether(8, c.file, "shared", "b", "2"), 1);  // exactly one added it
	kora::test::EndPlanter(holder);
	EXPECT_EQ(kora::test::ReadFile(c.file), "[base]\nk=v\nadded=1\n[more]\na=1\n[shared]\nb=2\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendUnderForeignHold, testing::ValuesIn(kForeignHolds),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// A caller that is not root keeps to the file's own flock (the root-only lock is not
// its to take): its append waits while another holds that flock and goes on once it
// is let go, and no lock file of root's is made.
TEST(FileAppendConcurrency, CallerThatIsNotRootTakesTheFilesOwnFlock) {
	ASSERT_EQ(mkdir("/tmp/mine", 0755), 0);
	ASSERT_EQ(chown("/tmp/mine", 65534, 65534), 0);
	const int status = kora::test::RunInChild([] {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			return 10;
		kora::test::WriteFile("/tmp/mine/list", "a\n", 0644);
		const pid_t holder = fork();
		if (holder == 0) {
			const int fd = open("/tmp/mine/list", O_RDONLY | O_CLOEXEC);
			if (fd < 0 || flock(fd, LOCK_EX) != 0)
				_exit(1);
			usleep(300 * 1000);
			_exit(0);  // the flock goes with it
		}
		usleep(50 * 1000);
		const auto start = std::chrono::steady_clock::now();
		const int added = KLIBFileAddLine("/tmp/mine/list", nullptr, "b", OP_FIND_PREFIX);
		const auto took = std::chrono::steady_clock::now() - start;
		waitpid(holder, nullptr, 0);
		if (added != 1)
			return 11;
		if (took < std::chrono::milliseconds(150))
			return 12;  // did not wait for the other holder
		if (kora::test::ReadFile("/tmp/mine/list") != "a\nb\n")
			return 13;
		return kora::test::DirNames("/tmp/mine") == std::vector<std::string>{"list"} ? 0 : 14;
	});
	EXPECT_EQ(status, 0) << "10: no uid 65534, 11: the append failed, 12: no wait, 13: text, 14: a lock file";
}

}  // namespace
