// colon.cpp - fuzzes the colon escaping of record fields: any text decodes within
// its buffer, and every text encodes to one without ":" that decodes back unchanged.
#include <cstring>
#include "fuzz_support.hpp"
#include "kora/str.h"

using kora::fuzz::check;

namespace {

// Sizes the buffer as if every byte took two bytes, plus the NUL. It is filled with 0x7f so the
// NUL check below shows whether the encoder wrote its end.
std::string encode(const std::string &text) {
	std::string out(2 * text.size() + 1, '\x7f');
	int length = KLIBStrEncodeColon(text.c_str(), out.data(), out.size());
	check(length >= 0 && static_cast<size_t>(length) < out.size(), "encoded length within the buffer");
	check(out[static_cast<size_t>(length)] == '\0', "encoded text ends at its length");
	out.resize(static_cast<size_t>(length));
	check(out.find(':') == std::string::npos, "encoded text holds no colon");
	return out;
}

std::string decode(const std::string &text) {
	// Assumes a decoded text is never longer than its input. For "a:b" the buffer holds 4 bytes.
	std::string out(text.size() + 1, '\x7f');
	int length = KLIBStrDecodeColon(text.c_str(), out.data(), out.size());
	check(length >= 0 && static_cast<size_t>(length) < out.size(), "decoded length within the buffer");
	check(out[static_cast<size_t>(length)] == '\0', "decoded text ends at its length");
	out.resize(static_cast<size_t>(length));
	return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string text = kora::fuzz::as_text(data, size);
	// Decodes the raw input first, which need not be valid encoded text. The round trip below then
	// starts from whatever that decoding gives.
	std::string decoded = decode(text);
	check(decode(encode(decoded)) == decoded, "decoded text survives a second encoding");
	check(decode(encode(text)) == text, "any text survives its encoding");
	return 0;
}
