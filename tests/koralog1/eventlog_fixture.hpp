// eventlog_fixture.hpp - shared helpers of the event log tests: a settings file with
// a small ring, records of a chosen total length, and the decoded log.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kora/eventlog.h"
#include "support/appliance.hpp"
#include "support/ring_log.hpp"

namespace kora::test {

constexpr char kSysLog[] = "/var/log/korasys.log";
constexpr char kConnLog[] = "/var/log/koraconn.log";

// /etc/koralog.conf naming the system and connection logs, with the given size
// keys (an empty text leaves the key out).
inline void WriteLogSettings(const std::string &sys_size, const std::string &conn_size = "") {
	std::string text = "syslogfile\t=\t\"/var/log/korasys.log\"\nconnlogfile\t=\t\"/var/log/koraconn.log\"\n";
	if (!sys_size.empty())
		text += "syslogfilesize_MAX\t=\t\"" + sys_size + "\"\n";
	if (!conn_size.empty())
		text += "connlogfilesize_MAX\t=\t\"" + conn_size + "\"\n";
	WriteFile("/etc/koralog.conf", text);
}

// The length of a record whose strings are all empty (NULL), for the user "u".
inline int BareRecordLength() {
	return 24 + static_cast<int>(std::strlen(program_invocation_short_name)) + 1;
}

// Writes a record of exactly `length` bytes into `log_class` (user "u"); its first
// string is `tag` padded with dots. Returns KORALogSet1's result.
inline int WriteRecordOfLength(int length, const std::string &tag = "r", int log_class = 1) {
	setenv("USERNAME", "u", 1);
	std::string text = tag;
	text.resize(static_cast<size_t>(length - BareRecordLength()), '.');
	return KORALogSet1(log_class, 1, 0x11100800, text.c_str(), nullptr, nullptr, nullptr);
}

// The total lengths of the decoded records, oldest first.
inline std::vector<int> Lengths(const RingLog &ring) {
	std::vector<int> lengths;
	for (const LogRecord &r : ring.records)
		lengths.push_back(r.length);
	return lengths;
}

// The tags (first string up to the first dot) of the decoded records.
inline std::vector<std::string> Tags(const RingLog &ring) {
	std::vector<std::string> tags;
	for (const LogRecord &r : ring.records)
		tags.push_back(r.strings[0].substr(0, r.strings[0].find('.')));
	return tags;
}

}  // namespace kora::test
