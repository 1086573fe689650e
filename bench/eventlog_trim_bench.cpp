// eventlog_trim_bench.cpp - the event log trimmed to half its size
// (KORALogChangeSize) at 1 MiB and 16 MiB, unwrapped and wrapped, against copying
// the kept half once on the same file system: open the log, read the kept bytes
// with one pread, create a new file beside it, write them with one write, fsync,
// close. Runs inside the appliance sandbox (bench/eventlog_trim_bench.sh starts it
// there): it writes /var/log/korasys.log.
//
// Each round puts the full log back (untimed), then times the trim and the copy one
// after the other, so both see the same machine; printed are the median times, the
// median of the rounds' ratios and its spread (least, greatest).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eventlog_rings.hpp"

namespace {

using namespace kora::bench;

constexpr char kCopy[] = "/var/log/korasys.log.copy";
constexpr long kSizes[] = {1 << 20, 16 << 20};

// More rounds for the short trims, which the machine's noise moves most.
int RoundsFor(long size) { return size <= (1 << 20) ? 31 : 11; }

// Copies `size` bytes of the log from `from` into a new file, once.
void CopyOnce(off_t from, size_t size) {
	std::vector<char> bytes(size);
	const int in = open(kSystemLog, O_RDONLY | O_CLOEXEC);
	Check(in >= 0 && pread(in, bytes.data(), size, from) == static_cast<ssize_t>(size) && close(in) == 0,
	      "copy read");
	const int out = open(kCopy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	Check(out >= 0 && write(out, bytes.data(), size) == static_cast<ssize_t>(size), "copy write");
	Check(fsync(out) == 0 && close(out) == 0, "copy sync");
}

void Measure(long size, const std::string &ring, const char *state) {
	std::vector<double> trim, copy, ratio;
	for (int round = 0; round < RoundsFor(size); ++round) {
		WriteWhole(kSystemLog, ring);
		unlink(kCopy);
		Clock::time_point start = Clock::now();
		Check(KORALogChangeSize(static_cast<int>(size / 2), 1) == 0, "KORALogChangeSize");
		trim.push_back(Seconds(start) * 1e3);
		Check(ReadWhole(kSystemLog).size() <= static_cast<size_t>(size / 2), "trimmed size");
		WriteWhole(kSystemLog, ring);
		start = Clock::now();
		CopyOnce(static_cast<off_t>(ring.size() - size / 2), static_cast<size_t>(size / 2));
		copy.push_back(Seconds(start) * 1e3);
		ratio.push_back(trim.back() / copy.back());
	}
	std::sort(ratio.begin(), ratio.end());
	std::printf("%-10ld %-10s %12.2f %12.2f %8.2f %9.2f-%.2f\n", size, state, Median(trim), Median(copy),
	            Median(ratio), ratio.front(), ratio.back());
}

}  // namespace

int main() {
	mkdir("/var/log", 0755);
	setenv("USERNAME", "admin", 1);
	const std::string record = OneRecord();
	std::printf("records of %zu bytes\n", record.size());
	std::printf("%-10s %-10s %12s %12s %8s %16s\n", "log", "state", "trim (ms)", "copy (ms)", "ratio",
	            "ratio min-max");
	for (long size : kSizes) {
		const long records = size / static_cast<long>(record.size());
		Measure(size, RingOf(size, record), "unwrapped");
		Measure(size, RingOf(size, record, records / 4), "wrapped");
	}
	unlink(kCopy);
	unlink(kSystemLog);
	return 0;
}
