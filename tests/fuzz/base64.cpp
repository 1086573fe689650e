// base64.cpp - fuzzes the one-line Base64 decoder, and the encoder against it:
// whatever decodes re-encodes to a text that decodes to the same bytes, and any
// bytes encoded decode back unchanged.
#include <cstring>
#include <vector>
#include "fuzz_support.hpp"
#include "kora/str.h"

using kora::fuzz::check;

namespace {

// Decodes `text`; the return value says whether all of it was valid.
bool decode(const char *text, int length, std::vector<uint8_t> *out) {
	out->assign(static_cast<size_t>(length) / 4 * 3 + 3, 0);
	int capacity = static_cast<int>(out->size());
	int written = capacity;
	int valid = Base64DecodeOneLine(text, length, out->data(), &written);
	check(written >= 0 && written <= capacity, "decoded size within the capacity");
	out->resize(static_cast<size_t>(written));
	return valid == 1;
}

std::string encode(const std::vector<uint8_t> &bytes) {
	std::string text(KLIB_BASE64_TEXT_LEN(bytes.size()) + 1, '\0');
	static const uint8_t none = 0;  // an empty vector's data() may be NULL, which is refused
	const uint8_t *from = bytes.empty() ? &none : bytes.data();
	int length = KLIBBase64EncodeBytes(from, bytes.size(), text.data(), text.size());
	check(length == static_cast<int>(text.size()) - 1, "encoded length as announced");
	text.resize(static_cast<size_t>(length));
	return text;
}

// A small capacity still reports validity and never writes past it.
void decode_into_small_buffer(const char *text, int length) {
	uint8_t small[4];
	int written = 2;
	Base64DecodeOneLine(text, length, small, &written);
	check(written >= 0 && written <= 2, "decoded size within a small capacity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 4096)
		return 0;
	std::string text(reinterpret_cast<const char *>(data), size);
	std::vector<uint8_t> bytes;
	int length = static_cast<int>(size);
	decode_into_small_buffer(text.c_str(), length);
	if (decode(text.c_str(), length, &bytes)) {
		std::string again = encode(bytes);
		std::vector<uint8_t> back;
		check(decode(again.c_str(), static_cast<int>(again.size()), &back), "re-encoded text is valid");
		check(back == bytes, "re-encoded text decodes to the same bytes");
	}
	std::vector<uint8_t> raw(data, data + size);
	std::string encoded = encode(raw);
	std::vector<uint8_t> decoded;
	check(decode(encoded.c_str(), static_cast<int>(encoded.size()), &decoded), "encoded text is valid");
	check(decoded == raw, "encoded bytes decode unchanged");
	return 0;
}
