// base64_alphabet.hpp - the standard Base64 alphabet (RFC 4648, "=" padding)
// shared by the encoders and the decoder.
#pragma once

#include <cstddef>

namespace kora::base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kPad = '=';

// The 6-bit value of a Base64 character, or -1 for any other byte ("=" included).
constexpr int value_of(unsigned char ch) noexcept {
	if (ch >= 'A' && ch <= 'Z')
		return ch - 'A';
	if (ch >= 'a' && ch <= 'z')
		return ch - 'a' + 26;
	if (ch >= '0' && ch <= '9')
		return ch - '0' + 52;
	if (ch == '+')
		return 62;
	if (ch == '/')
		return 63;
	return -1;
}

// Writes the four characters of one group of `count` (1 to 3) bytes to out.
inline void encode_group(const unsigned char *in, size_t count, char *out) noexcept {
	const unsigned b0 = in[0], b1 = count > 1 ? in[1] : 0, b2 = count > 2 ? in[2] : 0;
	out[0] = kAlphabet[b0 >> 2];
	out[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
	out[2] = count > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : kPad;
	out[3] = count > 2 ? kAlphabet[b2 & 0x3F] : kPad;
}

}  // namespace kora::base64
