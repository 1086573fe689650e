// autoblock_add_bench.cpp - KORAAutoBlockIPAdd on auto-block lists of 10,000,
// 100,000 and 1,000,000 live records: the time of one add (which copies every
// record into the new list) should grow with the list, and the peak resident
// memory of the adding process should not: the list is walked through 64 KiB
// mappings, never read whole. Runs inside the appliance sandbox
// (bench/autoblock_add_bench.sh starts it there): it writes /etc/koraIPs.deny.
//
// Each add runs in a child of its own, so that its peak resident set (getrusage of
// the child) is that add's alone. Each figure is the best and the median of several
// rounds.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kora/autoblock.h"
#include "rounds.hpp"

namespace {

using kora::bench::Check;
using kora::bench::Clock;
using kora::bench::Seconds;

constexpr int kRounds = 5;

// A list of `records` live records of distinct addresses 10.x.y.z, blocked now.
void WriteList(int records) {
	FILE *f = std::fopen(SZF_AUTOBLOCK_LIST, "w");
	Check(f != nullptr, "list create");
	const uint32_t now = static_cast<uint32_t>(time(nullptr));
	std::vector<unsigned char> bytes(8 * static_cast<size_t>(records));
	for (int i = 0; i < records; ++i) {
		unsigned char *r = bytes.data() + 8 * static_cast<size_t>(i);
		for (int b = 0; b < 4; ++b)
			r[b] = static_cast<unsigned char>(now >> (8 * b));
		const uint32_t host = static_cast<uint32_t>(i) + 1;
		r[4] = 10;
		r[5] = static_cast<unsigned char>(host >> 16);
		r[6] = static_cast<unsigned char>(host >> 8);
		r[7] = static_cast<unsigned char>(host);
	}
	Check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0,
	      "list write");
}

struct Round {
	double seconds;
	long max_rss_kib;
};

// One add of a new address in a child: its time and its peak resident set.
Round AddInChild(int round) {
	int pipes[2];
	Check(pipe(pipes) == 0, "pipe");
	pid_t pid = fork();
	if (pid == 0) {
		const std::string address = "11.0.0." + std::to_string(round + 1);
		Clock::time_point start = Clock::now();
		const int rc = KORAAutoBlockIPAdd(address.c_str());
		const double seconds = Seconds(start);
		if (rc != 0 || write(pipes[1], &seconds, sizeof seconds) != sizeof seconds)
			_exit(1);
		_exit(0);
	}
	close(pipes[1]);
	Round r{0, 0};
	const bool read_ok = read(pipes[0], &r.seconds, sizeof r.seconds) == sizeof r.seconds;
	close(pipes[0]);
	int status = 0;
	struct rusage usage{};
	Check(wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
	          read_ok,
	      "KORAAutoBlockIPAdd");
	r.max_rss_kib = usage.ru_maxrss;
	return r;
}

}  // namespace

int main() {
	mkdir("/etc", 0755);
	FILE *settings = std::fopen("/etc/korainfo.conf", "w");
	Check(settings != nullptr && std::fputs("autoblock_expriedday=\"0\"\n", settings) >= 0 &&
	          std::fclose(settings) == 0,
	      "settings");
	std::printf("%-12s %14s %14s %16s\n", "records", "best (ms)", "median (ms)", "peak RSS (KiB)");
	for (int records : {10000, 100000, 1000000}) {
		WriteList(records);
		std::vector<double> times;
		long rss = 0;
		for (int round = 0; round < kRounds; ++round) {
			const Round r = AddInChild(round);
			times.push_back(r.seconds);
			rss = std::max(rss, r.max_rss_kib);
		}
		std::sort(times.begin(), times.end());
		std::printf("%-12d %14.2f %14.2f %16ld\n", records, times.front() * 1e3,
		            times[times.size() / 2] * 1e3, rss);
	}
	return 0;
}
