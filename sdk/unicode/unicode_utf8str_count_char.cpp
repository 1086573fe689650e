// unicode_utf8str_count_char.cpp - code point count of UTF-8 text (name length
// rules count code points, not bytes).
#include <unicode/ustring.h>

#include <string>

#include "kora/unicode.h"

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "unicode/unicode_text.hpp"

extern "C" KORA_EXPORT int KLIBUnicodeUTF8StrCountChar(const char *szSrc) {
	if (szSrc == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::c_boundary(-1, [&]() -> int {
		std::u16string text;
		int code = kora::unicode::utf8_to_utf16(szSrc, text);
		if (code != 0) {
			KORA_SET_ERROR(code);
			return -1;
		}
		return u_countChar32(text.data(), static_cast<int32_t>(text.size()));
	});
}
