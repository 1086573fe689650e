// Tests of the user cache the lookups keep open between calls: its lifetime. It is
// closed when the process exits normally, from the main thread or another one; a
// forked child neither closes nor uses its parent's handle; a handle dropped because
// its files changed is closed, not forgotten, and a change of one file reopens that
// file alone; and a caller that looks users up many
// times while the account files change keeps its memory and descriptors flat.
//
// What is open is read from /proc/self/fd: the descriptors on the user cache's files.
// The checks at exit run in an exit handler registered before the first lookup, so
// that it runs after the library's own (exit handlers run in reverse order); each
// case runs alone in its process, as every case does.
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "account/account_fixture.hpp"
#include "kora/user.h"
#include "support/appliance.hpp"

namespace {

// The descriptors of this process on the user cache's files, with their targets.
std::map<int, std::string> CacheDescriptorTargets() {
	std::map<int, std::string> targets;
	DIR *dir = opendir("/proc/self/fd");
	if (dir == nullptr)
		return targets;
	while (const dirent *entry = readdir(dir)) {
		char target[256];
		const std::string link = std::string("/proc/self/fd/") + entry->d_name;
		const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
		const std::string path(target, length > 0 ? static_cast<size_t>(length) : 0);
		if (path.starts_with("/tmp/.db.user."))
			targets[std::atoi(entry->d_name)] = path;
	}
	closedir(dir);
	return targets;
}

// How many descriptors of this process are open on the user cache's files.
int CacheDescriptors() { return static_cast<int>(CacheDescriptorTargets().size()); }

// The shell of a user through KORAUserGet, "(failed)" when the lookup fails.
std::string ShellOf(const char *name) {
	KORAUSER *user = nullptr;
	std::string shell = KORAUserGet(name, &user) == 0 ? user->szShell : "(failed)";
	KORAUserFree(user);
	return shell;
}

// A lookup that builds the cache, then one once its files have settled, which keeps
// it: the descriptors the kept handle holds (0 when nothing was kept).
int KeepTheCache() {
	if (ShellOf("alice") != "/bin/sh")
		return 0;
	usleep(200 * 1000);
	if (ShellOf("alice") != "/bin/sh")
		return 0;
	return CacheDescriptors();
}

// The descriptors the process must hold on the cache's files once every exit handler
// of the library has run; the judge ends the process with 0 when it does, else with
// 100 and the count.
int g_expected_at_exit = 0;
void JudgeAtExit() {
	const int open = CacheDescriptors();
	_exit(open == g_expected_at_exit ? 0 : 100 + open);
}

// ---- Closed at exit ------------------------------------------------------------------

struct ExitCase {
	const char *name;
	bool from_thread;  // exit is called by a thread of its own, the main thread waiting
};

const ExitCase kExitCases[] = {{"FromTheMainThread", false}, {"FromAnotherThread", true}};

void PrintTo(const ExitCase &c, std::ostream *out) { *out << c.name; }

class KeptCacheAtExit : public testing::TestWithParam<ExitCase> {};

TEST_P(KeptCacheAtExit, IsClosed) {
	const ExitCase &c = GetParam();
	kora::test::WriteSmallFixture();
	EXPECT_EQ(kora::test::RunInChild([&] {
		if (std::atexit(JudgeAtExit) != 0)
			return 1;
		if (KeepTheCache() <= 0)
			return 2;  // nothing kept: the case would show nothing
		if (c.from_thread) {
			std::thread exiting([] { std::exit(0); });
			exiting.join();
			return 3;
		}
		std::exit(0);
	}), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptCacheAtExit, testing::ValuesIn(kExitCases), kora::test::CaseName());

// A forked child that exits normally leaves its parent's handle as it was, whether it
// looked users up itself (its own handle closed) or not; the parent's handle serves
// the parent's next lookup without a new open.
TEST(KeptCacheAtExit, AChildLeavesItsParentsHandle) {
	kora::test::WriteSmallFixture();
	EXPECT_EQ(kora::test::RunInChild([] {
		if (std::atexit(JudgeAtExit) != 0)
			return 1;
		const int kept = KeepTheCache();
		if (kept <= 0)
			return 2;
		for (const bool child_looks_up : {false, true}) {
			fflush(nullptr);
			const pid_t child = fork();
			if (child == 0) {
				g_expected_at_exit = kept;  // the inherited descriptors, untouched
				if (child_looks_up && ShellOf("bob") != "/bin/sh")
					_exit(3);
				std::exit(0);
			}
			int status = 0;
			if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
				return 4;
			if (WEXITSTATUS(status) != 0)
				return 10 + WEXITSTATUS(status);
		}
		if (ShellOf("bob") != "/bin/sh" || CacheDescriptors() != kept)
			return 5;
		return 0;
	}), 0);
}

// ---- Dropped when its files change ------------------------------------------------------

TEST(KeptCache, ADroppedHandleIsClosed) {
	kora::test::WriteSmallFixture();
	const int kept = KeepTheCache();
	ASSERT_GT(kept, 0);
	for (const char *shell : {"/bin/s1", "/bin/s2", "/bin/s3"}) {
		std::string passwd = kora::test::ReadFile("/etc/passwd");
		const size_t at = passwd.find("alice:") + passwd.substr(passwd.find("alice:")).find(":/bin/") + 1;
		passwd.replace(at, passwd.find('\n', at) - at, shell);
		kora::test::WriteFile("/etc/passwd", passwd);
		ASSERT_EQ(ShellOf("alice"), shell);
		EXPECT_LE(CacheDescriptors(), kept) << shell;  // the old handle closed
		usleep(200 * 1000);
		ASSERT_EQ(ShellOf("alice"), shell);
		EXPECT_EQ(CacheDescriptors(), kept) << shell;  // one handle kept, no more
	}
}

// A change of one cache file (a new change time, as a writer's store gives it)
// reopens that file alone: the descriptors of the others stay as they were, and the
// reopened one is kept again once it has settled.
TEST(KeptCache, OnlyAChangedFileIsOpenedAgain) {
	kora::test::WriteSmallFixture();
	ASSERT_GT(KeepTheCache(), 0);
	const std::map<int, std::string> before = CacheDescriptorTargets();
	ASSERT_EQ(chmod("/tmp/.db.user.name.0966", 0644), 0);
	ASSERT_EQ(ShellOf("alice"), "/bin/sh");
	std::map<int, std::string> others = CacheDescriptorTargets();
	std::erase_if(others, [](const auto &entry) { return entry.second.ends_with(".name.0966"); });
	std::map<int, std::string> kept = before;
	std::erase_if(kept, [](const auto &entry) { return entry.second.ends_with(".name.0966"); });
	EXPECT_FALSE(kept.empty());
	EXPECT_EQ(others, kept);
	usleep(200 * 1000);
	ASSERT_EQ(ShellOf("alice"), "/bin/sh");
	EXPECT_EQ(CacheDescriptorTargets().size(), before.size());
}

// ---- A long-running caller ------------------------------------------------------------------

// The allocator's per-thread cache keeps freed blocks, which mallinfo2 counts as in
// use, and fills over the first thousands of calls; the measurement runs in a copy of
// this program started without it, where memory in use is exact.
constexpr char kNoThreadCache[] = "glibc.malloc.tcache_count=0";

bool ThreadCacheOff() {
	const char *tunables = std::getenv("GLIBC_TUNABLES");
	return tunables != nullptr && std::strstr(tunables, kNoThreadCache) != nullptr;
}

// Runs the current case again in a copy of this program without the thread cache:
// its exit status.
int RunThisCaseWithoutThreadCache() {
	const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
	const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
	fflush(nullptr);
	const pid_t child = fork();
	if (child == 0) {
		setenv("GLIBC_TUNABLES", kNoThreadCache, 1);
		execl("/proc/self/exe", "account_test", filter.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) != child)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Bytes the allocator has handed out and not taken back.
size_t BytesInUse() {
	const struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd;
}

// One round's change of the account files: an edit of /etc/passwd behind the cache
// (even rounds), or a store through the cache (odd ones).
void ChangeTheFiles(int round) {
	if (round % 2 == 0) {
		std::string passwd = kora::test::ReadFile("/etc/passwd");
		const size_t at = passwd.find("alice:");
		const size_t shell = at + passwd.substr(at).find(":/bin/") + 1;
		passwd.replace(shell, passwd.find('\n', shell) - shell, round % 4 == 0 ? "/bin/s0" : "/bin/sh");
		kora::test::WriteFile("/etc/passwd", passwd);
		return;
	}
	KORAUSERDB *db = KORAUserDBOpenDefault();
	ASSERT_NE(db, nullptr);
	KORAUSER *user = nullptr;
	ASSERT_EQ(KORAUserDBGet(db, "BOB", &user), 0);
	user->iPrivilege = round;
	EXPECT_EQ(KORAUserDBSet(db, "BOB", 3, user), 0);
	KORAUserFree(user);
	KORAUserDBClose(db);
}

// One lookup of each kind in turn: by name, of an unknown name, by uid, the
// file-sharing hashes, the list of local users.
void LookUp(int i) {
	KORAUSER *user = nullptr;
	KORALOCALUSERINFO *list = nullptr;
	char lm[33], nt[33];
	switch (i % 5) {
	case 0: EXPECT_EQ(KORAUserGet("alice", &user), 0); break;
	case 1: EXPECT_EQ(KORAUserGet("nobody-here", &user), -1); break;
	case 2: EXPECT_EQ(KORAUserGetByUid(1026, &user), 0); break;
	case 3: EXPECT_EQ(KORAUserGetSmbPasswd("ALICE", lm, 33, nt, 33), 0); break;
	case 4: EXPECT_GT(KORALocalUserInfoEnum(&list), 0); break;
	}
	KORAUserFree(user);
	KORALocalUserInfoFree(&list);
}

// 10,000 lookups of every kind while the account files change every 500. Half of each
// round's lookups come before the new files have settled (the cache opened and closed
// each time), half after (the cache kept until the next change drops it). Memory in
// use and the descriptors on the cache's files are measured after two rounds and at
// the end: a leak of one handle a round, or of a byte a lookup, shows as kilobytes.
// Run where the allocator is the C library's: the address sanitizer's has no such
// count (its leak check judges every exit of the suite instead).
TEST(KeptCache, MemoryStaysFlatWhileTheFilesChange) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "the address sanitizer replaces the allocator";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
	GTEST_SKIP() << "the address sanitizer replaces the allocator";
#endif
#endif
	if (!ThreadCacheOff()) {
		EXPECT_EQ(RunThisCaseWithoutThreadCache(), 0);
		return;
	}
	kora::test::WriteSmallFixture();
	constexpr int kRounds = 20, kLookupsPerRound = 500;
	size_t bytes_after_warmup = 0;
	int descriptors_after_warmup = 0;
	for (int round = 0; round < kRounds; ++round) {
		ASSERT_NO_FATAL_FAILURE(ChangeTheFiles(round));
		for (int i = 0; i < kLookupsPerRound; ++i) {
			if (i == kLookupsPerRound / 2)
				usleep(110 * 1000);  // the files settle: the next lookup keeps the cache
			LookUp(i);
		}
		if (round == 1) {
			bytes_after_warmup = BytesInUse();
			descriptors_after_warmup = CacheDescriptors();
		}
	}
	EXPECT_GT(descriptors_after_warmup, 0);  // the cache was kept
	EXPECT_EQ(CacheDescriptors(), descriptors_after_warmup);
	EXPECT_LE(BytesInUse(), bytes_after_warmup + 4096) << "after two rounds: " << bytes_after_warmup;
}

}  // namespace
