// unicode_utf8str_upper.cpp - upper-casing UTF-8 text (database keys are the
// upper-cased name), through UTF-16 with the library locale.
#include <string>

#include "kora/unicode.h"

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "unicode/unicode_text.hpp"

namespace {

// The upper-cased UTF-8 text, or the code of the failing step.
int upper_utf8(const char *src, std::string &out) {
	std::u16string upper;
	int code = kora::unicode::upper_utf8_as_utf16(src, upper);
	if (code != 0)
		return code;
	return kora::unicode::utf16_to_utf8(upper, out);
}

}  // namespace

extern "C" KORA_EXPORT int KLIBUnicodeUTF8StrUpper(const char *szSrc, char *szDest, int cbDest) {
	if (!kora::unicode::destination_arguments_valid(szSrc, szDest, cbDest)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::c_boundary(-1, [&]() -> int {
		std::string upper;
		if (*szSrc != '\0') {
			int code = upper_utf8(szSrc, upper);
			if (code != 0) {
				if (code != kora::unicode::kNoCode)
					KORA_SET_ERROR(code);
				return -1;
			}
		}
		int length = kora::unicode::store_result(upper.data(), upper.size(), szDest, cbDest);
		if (length < 0)
			KORA_SET_ERROR(KLIB_ERR_SYSTEM);
		return length;
	});
}
