// Several processes write into one small ring at once while another trims it: the
// log decodes cleanly, every write succeeds, and the records kept are the newest
// ones in the order they were written (no record lost to a trim). Each writer waits
// half way until a trim has run, so that trims and writes overlap however the
// processes are scheduled.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "koralog1/eventlog_fixture.hpp"

namespace {

constexpr int kWriters = 4;
constexpr int kRecordsEach = 500;

// Trims that had something to do, counted by the trimmer for every process.
std::atomic<int> *g_trims = nullptr;

// Waits until the trimmer has trimmed (for at most 30 seconds).
void AwaitATrim() {
	for (int waited = 0; g_trims->load() == 0 && waited < 30000; ++waited)
		usleep(1000);
}

// Writes this writer's records; the exit status counts the failed writes.
int WriteAll(int writer) {
	setenv("USERNAME", "u", 1);
	int failed = 0;
	for (int i = 0; i < kRecordsEach; ++i) {
		if (i == kRecordsEach / 2)
			AwaitATrim();
		const std::string text = "w" + std::to_string(writer) + " " + std::to_string(i);
		if (KORALogSet1(1, 1, 0x11100800, text.c_str(), nullptr, nullptr, nullptr) != 0)
			++failed;
	}
	return failed > 255 ? 255 : failed;
}

// Trims the log to a third of its maximum, again and again, until told to stop;
// the exit status says whether a trim ever had something to do.
[[noreturn]] void TrimUntilStopped(int stop_fd) {
	char byte;
	for (;;) {
		if (read(stop_fd, &byte, 1) != -1)  // the write end closed: stop
			_exit(g_trims->load() > 0 ? 0 : 1);
		const bool oversized = kora::test::FileSize(kora::test::kSysLog) > 1500;
		if (KORALogChangeSize(1500, 1) != 0)
			_exit(2);
		if (oversized)
			++*g_trims;
		usleep(500);
	}
}

pid_t Fork(const std::function<void()> &body) {
	fflush(nullptr);
	const pid_t pid = fork();
	if (pid == 0) {
		body();
		_exit(0);
	}
	return pid;
}

int WaitFor(pid_t pid) {
	int st = 0;
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(EventLogConcurrency, WritersAndTrimsKeepTheRingWhole) {
	void *shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(shared, MAP_FAILED);
	g_trims = new (shared) std::atomic<int>(0);
	kora::test::WriteLogSettings("4500");
	int stop[2];
	ASSERT_EQ(pipe2(stop, O_NONBLOCK), 0);
	const pid_t trimmer = Fork([&] {
		close(stop[1]);
		TrimUntilStopped(stop[0]);
	});
	close(stop[0]);
	std::vector<pid_t> writers;
	for (int w = 0; w < kWriters; ++w)
		writers.push_back(Fork([w] { _exit(WriteAll(w)); }));
	for (pid_t pid : writers)
		EXPECT_EQ(WaitFor(pid), 0) << "failed writes";
	close(stop[1]);
	EXPECT_EQ(WaitFor(trimmer), 0) << "1: no trim ran, 2: a trim failed";

	const kora::test::RingLog ring = kora::test::DecodeRingLog(kora::test::kSysLog);
	ASSERT_FALSE(ring.records.empty());
	EXPECT_LE(ring.file_size, 4500);
	// Per writer, the records kept are the newest ones, consecutive, in order.
	std::map<int, std::vector<int>> kept;
	for (const kora::test::LogRecord &r : ring.records) {
		int writer = -1, seq = -1;
		ASSERT_EQ(sscanf(r.strings[0].c_str(), "w%d %d", &writer, &seq), 2) << r.strings[0];
		kept[writer].push_back(seq);
	}
	for (const auto &[writer, seqs] : kept) {
		EXPECT_EQ(seqs.back(), kRecordsEach - 1) << "writer " << writer;
		for (size_t i = 1; i < seqs.size(); ++i)
			EXPECT_EQ(seqs[i], seqs[i - 1] + 1) << "writer " << writer;
	}
	const std::string &last = ring.records.back().strings[0];
	EXPECT_EQ(last.substr(last.find(' ') + 1), std::to_string(kRecordsEach - 1));
}

}  // namespace
