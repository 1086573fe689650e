// Tests of the main settings file's locked setter between processes.
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "file/file_test_util.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/lock.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

int ReadInt(const char *key) {
	char buf[32];
	if (KLIBFileGetKeyValue(SZF_KORA_INFO, key, buf, sizeof buf, 0) <= 0)
		return -1;
	return std::stoi(buf);
}

// One writer process: `rounds` read-modify-writes of the shared counter under the
// exclusive lock, and its own key set each round. Exit status 0 when all worked.
int Writer(int id, int rounds) {
	// (append, not "p" + ...: GCC 12 misreads that at -O2 as an overlapping copy)
	std::string own = std::string("p").append(std::to_string(id));
	for (int j = 0; j < rounds; ++j) {
		if (ErrKLIBFileLock(KLIB_LOCK_REQ_KORAINFO_EX, KLIB_LOCK_TIMEOUT) != 0)
			return 1;
		int shared = ReadInt("shared");
		// The setter takes the lock again (holds are counted) and releases its hold.
		if (KORAINFOSetKeyValue("shared", std::to_string(shared + 1).c_str()) != 0 ||
		    KORAINFOSetKeyValue(own.c_str(), std::to_string(j).c_str()) != 0)
			return 2;
		if (KLIBFileUnlock(LOCK_KORAINFO) != 0)
			return 3;
		// And one update through the setter's own locking only.
		std::string key = own + "_" + std::to_string(j);
		if (KORAINFOSetKeyValue(key.c_str(), "x") != 0)
			return 4;
	}
	return 0;
}

TEST(KORAINFOSetKeyValue, ProcessesLoseNoUpdate) {
	WriteFile(SZF_KORA_INFO, "# main settings\nshared=\"0\"\n", 0644);
	constexpr int kProcs = 4;
	constexpr int kRounds = 40;
	std::vector<pid_t> children;
	for (int i = 0; i < kProcs; ++i) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0)
			_exit(Writer(i, kRounds));
		children.push_back(pid);
	}
	for (pid_t pid : children) {
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	}
	EXPECT_EQ(ReadInt("shared"), kProcs * kRounds);
	for (int i = 0; i < kProcs; ++i) {
		std::string own = std::string("p").append(std::to_string(i));
		EXPECT_EQ(ReadInt(own.c_str()), kRounds - 1) << own;
		for (int j = 0; j < kRounds; ++j) {
			std::string key = own + "_" + std::to_string(j);
			char buf[8];
			EXPECT_EQ(KLIBFileGetKeyValue(SZF_KORA_INFO, key.c_str(), buf, sizeof buf, 0), 2) << key;
		}
	}
	std::string text = ReadFile(SZF_KORA_INFO);
	EXPECT_EQ(text.rfind("# main settings\nshared=\"", 0), 0u);
	// The main settings file holds passwords: rewritten, it is no longer readable by
	// others.
	EXPECT_EQ(StatOf(SZF_KORA_INFO).st_mode, S_IFREG | 0640);
	EXPECT_TRUE(TempFilesOf("/etc", "korainfo.conf").empty());
}

TEST(KORAINFOSetKeyValue, SharedHolderMakesItFailAfterTheTimeout) {
	const std::string before = "a=\"1\"\n";
	WriteFile(SZF_KORA_INFO, before);
	int ready[2], done[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(done), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		char c = ErrKLIBFileLock(KLIB_LOCK_REQ_KORAINFO_SH, 0) == 0 ? 'y' : 'n';
		(void)!write(ready[1], &c, 1);
		(void)!read(done[0], &c, 1);
		_exit(0);
	}
	char c = 0;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	ASSERT_EQ(c, 'y');
	auto start = std::chrono::steady_clock::now();
	ResetError();
	EXPECT_EQ(KORAINFOSetKeyValue("a", "2"), -1);
	double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_EQ(KLIBErrorGet(), 0x0400);
	EXPECT_GE(waited, 4.5);
	EXPECT_EQ(ReadFile(SZF_KORA_INFO), before);
	(void)!write(done[1], "x", 1);
	waitpid(pid, nullptr, 0);
	// Once released, the setter goes through.
	EXPECT_EQ(KORAINFOSetKeyValue("a", "2"), 0);
	EXPECT_EQ(ReadFile(SZF_KORA_INFO), "a=\"2\"\n");
	ResetError();
	EXPECT_EQ(KORAINFOSetKeyValue(nullptr, "2"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
}

}  // namespace
