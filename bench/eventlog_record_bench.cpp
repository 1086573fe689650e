// eventlog_record_bench.cpp - one event record (KORALogSet1 into the system log)
// in full rings of 64 KiB, 1 MiB and 16 MiB, against the raw work of one record on
// the same file system: open, flock, pwrite of the same record bytes, fsync, pwrite
// of the 4-byte end offset, close. Runs inside the appliance sandbox
// (bench/eventlog_record_bench.sh starts it there): it writes /etc/koralog.conf and
// /var/log/korasys.log.
//
// Each ring is filled with copies of the record until the next one no longer fits,
// so every timed record wraps or drops the oldest (the ring's steady state); for
// contrast, records are also appended to an empty 16 MiB ring. USERNAME
// is unset: the acting user's name comes from the account of the effective uid.
// Library records and raw records alternate one by one, so both see the same
// machine; each round gives the median time of each and their ratio; printed are
// the medians over the rounds, the median ratio and its spread (least, greatest).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eventlog_rings.hpp"

namespace {

using namespace kora::bench;

constexpr char kRawFile[] = "/var/log/raw-record.log";
constexpr int kRounds = 15;
constexpr int kPairs = 300;
constexpr long kSizes[] = {64 << 10, 1 << 20, 16 << 20};

// The raw work of one record at `*at` in a file of `max` bytes.
void RawRecord(const std::string &record, long max, off_t *at) {
	const int fd = open(kRawFile, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	Check(fd >= 0 && flock(fd, LOCK_EX) == 0, "raw open");
	Check(pwrite(fd, record.data(), record.size(), *at) == static_cast<ssize_t>(record.size()), "raw write");
	Check(fsync(fd) == 0, "raw fsync");
	*at += static_cast<off_t>(record.size());
	if (*at + static_cast<off_t>(record.size()) + 2 > max)
		*at = 16;
	const int32_t end = static_cast<int32_t>(*at);
	Check(pwrite(fd, &end, sizeof end, 12) == sizeof end && close(fd) == 0, "raw end");
}

// Times records into the log as it stands, alternating with raw records into a
// file like it, and prints one line.
void Measure(long max, const std::string &record, const char *state) {
	Check(BlockedAddressRecord() == 0, "KORALogSet1");  // warm: the settings read, the user looked up
	off_t at = 16;
	std::vector<double> lib, raw, ratio;
	for (int round = 0; round < kRounds; ++round) {
		std::vector<double> lib_times, raw_times;
		for (int i = 0; i < kPairs; ++i) {
			Clock::time_point start = Clock::now();
			Check(BlockedAddressRecord() == 0, "KORALogSet1");
			lib_times.push_back(Seconds(start) * 1e6);
			start = Clock::now();
			RawRecord(record, max, &at);
			raw_times.push_back(Seconds(start) * 1e6);
		}
		lib.push_back(Median(lib_times));
		raw.push_back(Median(raw_times));
		ratio.push_back(lib.back() / raw.back());
	}
	std::sort(ratio.begin(), ratio.end());
	std::printf("%-10ld %-8s %12.2f %12.2f %8.2f %9.2f-%.2f\n", max, state, Median(lib), Median(raw),
	            Median(ratio), ratio.front(), ratio.back());
}

}  // namespace

int main() {
	mkdir("/var/log", 0755);
	unsetenv("USERNAME");
	const std::string record = OneRecord();
	std::printf("record of %zu bytes, %d pairs a round, %d rounds\n", record.size(), kPairs, kRounds);
	std::printf("%-10s %-8s %12s %12s %8s %16s\n", "ring", "state", "record (us)", "raw (us)", "ratio",
	            "ratio min-max");
	for (long max : kSizes) {
		LogSettings(max);
		WriteWhole(kSystemLog, RingOf(max, record));
		WriteWhole(kRawFile, RingOf(max, record));
		Measure(max, record, "full");
	}
	const long max = kSizes[std::size(kSizes) - 1];
	WriteWhole(kSystemLog, RingOf(0, record));
	WriteWhole(kRawFile, RingOf(max, record));
	Measure(max, record, "filling");
	unlink(kRawFile);
	return 0;
}
