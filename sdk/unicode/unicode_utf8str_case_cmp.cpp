// unicode_utf8str_case_cmp.cpp - the case-insensitive comparison of UTF-8 names:
// both upper-cased, then ordered by the process's collator (root locale order).
#include <unicode/ucol.h>

#include <string>

#include "kora/unicode.h"

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "unicode/unicode_text.hpp"

extern "C" KORA_EXPORT int KLIBUnicodeUTF8StrCaseCmp(const char *szA, const char *szB) {
	if (szA == nullptr || szB == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -2;
	}
	UCollator *collator = KLIBUnicodeOpenCollator();
	if (collator == nullptr)
		return -2;  // the opener recorded why
	return kora::c_boundary(-2, [&]() -> int {
		std::u16string upper_a;
		std::u16string upper_b;
		int code = kora::unicode::upper_utf8_as_utf16(szA, upper_a);
		if (code == 0)
			code = kora::unicode::upper_utf8_as_utf16(szB, upper_b);
		if (code != 0) {
			if (code != kora::unicode::kNoCode)
				KORA_SET_ERROR(code);
			return -2;
		}
		UCollationResult order =
			ucol_strcoll(collator, upper_a.c_str(), -1, upper_b.c_str(), -1);
		return order == UCOL_LESS ? -1 : (order == UCOL_GREATER ? 1 : 0);
	});
}
