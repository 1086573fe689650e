// ring_log.cpp - the tests' event log reader (see ring_log.hpp).
#include "support/ring_log.hpp"

#include <cstring>
#include <stdexcept>

#include "support/appliance.hpp"

namespace kora::test {

namespace {

constexpr int64_t kHeader = 16;
constexpr int64_t kRecordHead = 24;

[[noreturn]] void refuse(const std::string &path, int64_t offset, const std::string &what) {
	throw std::runtime_error(path + " at " + std::to_string(offset) + ": " + what);
}

uint32_t le(const std::string &bytes, int64_t at, int width) {
	uint32_t v = 0;
	for (int i = width - 1; i >= 0; --i)
		v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(at + i)]);
	return v;
}

LogRecord decode_record(const std::string &path, const std::string &bytes, int64_t at, int64_t limit) {
	LogRecord r;
	r.offset = at;
	r.length = static_cast<uint16_t>(le(bytes, at, 2));
	if (r.length < kRecordHead || at + r.length > limit)
		refuse(path, at, "record of length " + std::to_string(r.length) + " does not fit before " +
		                     std::to_string(limit));
	r.level = static_cast<uint16_t>(le(bytes, at + 2, 2));
	r.time = static_cast<int32_t>(le(bytes, at + 4, 4));
	r.code = static_cast<int32_t>(le(bytes, at + 12, 4));
	const int64_t lengths[6] = {le(bytes, at + 8, 2),  le(bytes, at + 10, 2), le(bytes, at + 16, 2),
	                            le(bytes, at + 18, 2), le(bytes, at + 20, 2), le(bytes, at + 22, 2)};
	int64_t sum = kRecordHead;
	for (int64_t l : lengths)
		sum += l;
	if (sum != r.length)
		refuse(path, at, "lengths add up to " + std::to_string(sum) + ", not " + std::to_string(r.length));
	std::string *texts[6] = {&r.program, &r.user, &r.strings[0], &r.strings[1], &r.strings[2], &r.strings[3]};
	int64_t text = at + kRecordHead;
	for (int i = 0; i < 6; ++i) {
		texts[i]->assign(bytes, static_cast<size_t>(text), static_cast<size_t>(lengths[i]));
		text += lengths[i];
	}
	return r;
}

}  // namespace

RingLog DecodeRingLog(const std::string &path) {
	const std::string bytes = ReadFile(path);
	RingLog ring;
	ring.file_size = static_cast<int64_t>(bytes.size());
	if (ring.file_size < kHeader || bytes.compare(0, 4, "KORA") != 0)
		refuse(path, 0, "no header");
	ring.start = static_cast<int32_t>(le(bytes, 8, 4));
	ring.end = static_cast<int32_t>(le(bytes, 12, 4));
	if (ring.start < kHeader || ring.end < kHeader || ring.start > ring.file_size || ring.end > ring.file_size)
		refuse(path, 8, "offsets " + std::to_string(ring.start) + ", " + std::to_string(ring.end) +
		                    " outside the file");
	ring.wrapped = ring.start > ring.end;
	int64_t at = ring.start;
	bool in_newer_run = !ring.wrapped;
	while (at != ring.end || (!in_newer_run)) {
		const bool mark = at + 2 > ring.file_size || le(bytes, at, 2) == 0;
		if (mark) {
			if (in_newer_run)
				refuse(path, at, "end-of-ring mark inside the newest run");
			in_newer_run = true;
			at = kHeader;
			continue;
		}
		// Records of the newest run end at the end offset; the older run at the file's end.
		const int64_t limit = in_newer_run ? ring.end : ring.file_size;
		ring.records.push_back(decode_record(path, bytes, at, limit));
		at += ring.records.back().length;
	}
	return ring;
}

}  // namespace kora::test
