// ring_log.hpp - an independent reader of the event log files, written from their
// record format, for tests: it decodes a whole ring and refuses anything a correct
// writer cannot leave behind.
//
// Format: a 16-byte header ("KORA", 4 reserved bytes, int32 start, int32 end, all
// little-endian), records of a uint16 total length, uint16 level, int32 time,
// uint16 program and user name lengths, int32 event code, four uint16 string
// lengths, then the six texts. A reader walks from the start record by record; a
// zero length (or the end of the file) sends it to offset 16; it stops at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kora::test {

struct LogRecord {
	int64_t offset = 0;     // where it begins in the file
	uint16_t length = 0;    // total, header and texts
	uint16_t level = 0;
	int32_t time = 0;
	int32_t code = 0;
	std::string program;
	std::string user;
	std::string strings[4];
};

struct RingLog {
	int32_t start = 0;
	int32_t end = 0;
	bool wrapped = false;   // start > end
	int64_t file_size = 0;
	std::vector<LogRecord> records;  // oldest first
};

// Decodes the log at `path`; throws std::runtime_error naming the offset and what
// is wrong (missing magic, offsets outside the file, a length that does not add
// up, a record crossing the end or the file, a second wrap, no way back to the end).
RingLog DecodeRingLog(const std::string &path);

}  // namespace kora::test
