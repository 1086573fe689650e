// unicode_text.hpp - the steps every text operation of the unicode area shares:
// UTF-8 to UTF-16, upper-casing, UTF-16 to UTF-8 and handing a result to the
// caller's buffer. Internal to the area.
//
// Each step measures its result instead of assuming a size: ICU reports a result
// that exactly fills a buffer as a success with a warning and writes no NUL, so a
// result is only taken when it is shorter than its buffer; otherwise the buffer is
// grown to the reported length + 1 and the call made again.
//
// The steps return 0 or the library error code the calling operation records
// (kNoCode when the failure was already recorded, for example by the locale check);
// recording is left to the public function so the error state names its file.
// They may throw std::bad_alloc: the public functions run them inside c_boundary.
#pragma once

#include <unicode/utypes.h>

#include <climits>
#include <cstddef>
#include <string>

#include "kora/error.h"

namespace kora::unicode {

// A failure whose code is already in the error state.
inline constexpr int kNoCode = -1;

// Runs an ICU call of the shape (dest, capacity, &status) -> length into `out`,
// starting with `first_capacity` units and growing when the result does not fit
// with a NUL. On success `out` holds exactly the result. Returns 0 or 0x8000.
template <typename Out, typename Call>
int fill_from_icu(Out &out, size_t first_capacity, Call &&call) {
	if (first_capacity == 0 || first_capacity > INT32_MAX)
		return KLIB_ERR_SYSTEM;
	out.resize(first_capacity);
	for (int attempt = 0; attempt < 3; ++attempt) {
		UErrorCode status = U_ZERO_ERROR;
		int32_t length = call(out.data(), static_cast<int32_t>(out.size()), &status);
		if (U_SUCCESS(status) && length >= 0 && static_cast<size_t>(length) < out.size()) {
			out.resize(static_cast<size_t>(length));
			return 0;
		}
		// Too small: an overflow error, or a success that left no room for the NUL.
		bool too_small = status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
		if (!too_small || length < 0 || length >= INT32_MAX)
			return KLIB_ERR_SYSTEM;
		out.resize(static_cast<size_t>(length) + 1);
	}
	return KLIB_ERR_SYSTEM;
}

// UTF-8 text to UTF-16. 0, 0x8000 for invalid UTF-8, 0x0200 for a text too long
// for ICU's 32-bit lengths.
int utf8_to_utf16(const char *utf8, std::u16string &out);

// Upper-cases UTF-16 text with the library locale. 0, 0x8000, or kNoCode when the
// library locale is refused (its code is recorded).
int upper_utf16(const std::u16string &text, std::u16string &out);

// UTF-8 text converted and upper-cased as UTF-16: the input of the comparison.
int upper_utf8_as_utf16(const char *utf8, std::u16string &out);

// UTF-16 text to UTF-8. 0 or 0x8000.
int utf16_to_utf8(const std::u16string &text, std::string &out);

// Checks the (text, destination, size) arguments shared by the upper-casing and
// conversion operations: true when usable.
bool destination_arguments_valid(const char *src, const char *dest, int cb_dest) noexcept;

// Hands a result to the caller: with cb_dest > 0, the bytes and a NUL when they fit
// (length < cb_dest), else "". Returns the length, or -1 when it exceeds INT_MAX
// (the caller records 0x8000).
int store_result(const char *bytes, size_t length, char *dest, int cb_dest) noexcept;

}  // namespace kora::unicode
