// log_record.cpp - one event record as the log file holds it: the fixed 24-byte
// part, then the program name, the user name and the four strings without NULs.
//
// A record's length field has 16 bits. Lengths are summed in size_t, and texts
// that would make the record longer than its limit are cut, the last string first
// (then the user name, then the program name), each at a UTF-8 character boundary.
#include <cerrno>
#include <ctime>
#include <cstring>

#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

constexpr int kParts = 6;  // program name, user name, strings 1 to 4

void put_uint16(unsigned char *out, size_t value) noexcept {
	out[0] = static_cast<unsigned char>(value & 0xFF);
	out[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put_int32(unsigned char *out, int32_t value) noexcept {
	const auto v = static_cast<uint32_t>(value);
	for (int i = 0; i < 4; ++i)
		out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// `length` bytes of `text` shortened so as not to end inside a UTF-8 character.
size_t cut_at_character(const char *text, size_t length) noexcept {
	while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
		--length;
	return length;
}

// Shortens the parts, the last first, until their sum fits `room` bytes.
void fit_lengths(const char *const parts[kParts], size_t lengths[kParts], size_t room) noexcept {
	size_t total = 0;
	for (int i = 0; i < kParts; ++i)
		total += lengths[i];
	for (int i = kParts - 1; i >= 0 && total > room; --i) {
		const size_t excess = total - room;
		const size_t keep = excess >= lengths[i] ? 0 : cut_at_character(parts[i], lengths[i] - excess);
		total -= lengths[i] - keep;
		lengths[i] = keep;
	}
}

const char *program_name() noexcept { return program_invocation_short_name; }

}  // namespace

std::vector<unsigned char> build_record(const RecordFields &fields, size_t limit) {
	const char *parts[kParts] = {program_name(), acting_user_name(), fields.strings[0],
	                             fields.strings[1], fields.strings[2], fields.strings[3]};
	size_t lengths[kParts];
	for (int i = 0; i < kParts; ++i)
		lengths[i] = std::strlen(parts[i]);
	const size_t most = limit < kRecordMax ? limit : kRecordMax;
	if (most < kRecordHead)
		return {};
	fit_lengths(parts, lengths, most - kRecordHead);

	size_t total = kRecordHead;
	for (size_t length : lengths)
		total += length;
	std::vector<unsigned char> record(total, 0);
	unsigned char *head = record.data();
	put_uint16(head + 0, total);
	put_uint16(head + 2, fields.level);
	put_int32(head + 4, static_cast<int32_t>(std::time(nullptr)));
	put_uint16(head + 8, lengths[0]);
	put_uint16(head + 10, lengths[1]);
	put_int32(head + 12, fields.code);
	for (int i = 2; i < kParts; ++i)
		put_uint16(head + 16 + 2 * (i - 2), lengths[i]);
	size_t at = kRecordHead;
	for (int i = 0; i < kParts; ++i) {
		std::memcpy(head + at, parts[i], lengths[i]);
		at += lengths[i];
	}
	return record;
}

}  // namespace kora::eventlog
