// str_internal.hpp - the string area's internal interface: the blank characters
// that trimming removes, the Base64 alphabet, the token loop the splitters share,
// and the key and value split that the settings reader uses without going through
// the C boundary.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once.
#pragma once

#include <cerrno>
#include <cstddef>

#include "core/owners.hpp"
#include "core/status.hpp"
#include "kora/error.h"
#include "kora/list.h"
#include "list/list_internal.hpp"

namespace kora::str {

// The library's blank characters, wherever text is trimmed: TAB, LF, CR and SPACE
// (not VT, FF or any non-ASCII byte).
constexpr bool is_blank(unsigned char ch) noexcept {
	return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ';
}

// Pushes every token that next(&cursor, delim) cuts from a copy of `text` onto
// *ppList; *pushed counts them. KLIB_ERR_OUT_OF_MEMORY for the copy, or the
// push's code. Arguments must be checked.
template <typename NextToken>
Status push_tokens(const char *text, const char *delim, PKLIBSZLIST *ppList, NextToken next,
                   int *pushed) noexcept {
	HeapText copy = copy_text(text);
	if (!copy)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	*pushed = 0;
	char *cursor = copy.get();
	while (char *token = next(&cursor, delim)) {
		if (Status st = list::push(ppList, token); !st.ok())
			return st;
		++*pushed;
	}
	return Status::Ok();
}

// KLIBStrTok without the boundary (text and delimiters not NULL): pushes the
// non-empty tokens between delimiter bytes onto *ppList; *pushed counts them.
// KLIB_ERR_BAD_PARAMETER for a NULL list, KLIB_ERR_OUT_OF_MEMORY or the push's code.
Status tokens(const char *text, const char *delim, PKLIBSZLIST *ppList, int *pushed) noexcept;

// KLIBStrSepPair without the boundary: pushes the trimmed key and value of a line
// split at its first "=". KLIB_ERR_BAD_PARAMETER (no "=", an empty key; nothing
// pushed), KLIB_ERR_OUT_OF_MEMORY or the push's code.
Status sep_pair(const char *line, PKLIBSZLIST *ppList) noexcept;

}  // namespace kora::str

namespace kora::base64 {

// The standard Base64 alphabet (RFC 4648, "=" padding), shared by the encoders and
// the decoder.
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
