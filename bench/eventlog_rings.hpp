// eventlog_rings.hpp - what the event log benchmarks share: the settings file, one
// record as the library writes it, ring files built from copies of it, and the
// median of a round's times. For programs that run inside the appliance sandbox.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kora/eventlog.h"
#include "rounds.hpp"

namespace kora::bench {

constexpr char kSystemLog[] = "/var/log/korasys.log";

inline double Median(std::vector<double> v) {
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

inline void WriteWhole(const char *path, const std::string &text) {
	FILE *out = std::fopen(path, "w");
	Check(out != nullptr, path);
	Check(std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fclose(out) == 0, path);
}

inline std::string ReadWhole(const char *path) {
	FILE *in = std::fopen(path, "r");
	Check(in != nullptr, path);
	std::string text;
	char buf[65536];
	for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
		text.append(buf, n);
	std::fclose(in);
	return text;
}

// /etc/koralog.conf naming the system log with the maximum `max`.
inline void LogSettings(long max) {
	WriteWhole("/etc/koralog.conf", "syslogfile\t=\t\"/var/log/korasys.log\"\nsyslogfilesize_MAX\t=\t\"" +
	                                    std::to_string(max) + "\"\n");
}

// The record the benchmarks write: a newly blocked address.
inline int BlockedAddressRecord() {
	return KORALogSet1(1, 2, 0x12A00003, "10.0.0.9", "Mon Mar  4 10:22:31 2024", "", "");
}

// The bytes of that record as the library writes it.
inline std::string OneRecord() {
	unlink(kSystemLog);
	LogSettings(4096);
	Check(BlockedAddressRecord() == 0, "KORALogSet1");
	return ReadWhole(kSystemLog).substr(16);
}

// A ring of at most `max` bytes: copies of `record` from offset 16 until the next
// would not fit (with the end-of-ring mark). `wrap_at` > 0 makes it wrapped: the
// newer run ends after that many records and the older run starts with the next.
inline std::string RingOf(long max, const std::string &record, long wrap_at = 0) {
	std::string ring = std::string("KORA") + std::string(12, '\0');
	long count = 0;
	while (static_cast<long>(ring.size() + 2 * record.size()) + 2 <= max) {
		ring += record;
		++count;
	}
	long start = 16, end = static_cast<long>(ring.size());
	if (wrap_at > 0 && wrap_at < count) {
		ring += std::string(2, '\0');  // the end-of-ring mark after the older run
		end = 16 + wrap_at * static_cast<long>(record.size());
		start = end + static_cast<long>(record.size());
	}
	for (int i = 0; i < 4; ++i) {
		ring[8 + i] = static_cast<char>(static_cast<uint32_t>(start) >> (8 * i));
		ring[12 + i] = static_cast<char>(static_cast<uint32_t>(end) >> (8 * i));
	}
	return ring;
}

}  // namespace kora::bench
