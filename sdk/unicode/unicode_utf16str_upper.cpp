// unicode_utf16str_upper.cpp - upper-casing UTF-16 text into the caller's heap
// buffer, grown once when the result does not fit.
#include <unicode/ustring.h>

#include <climits>
#include <cstdlib>

#include "kora/unicode.h"

#include "core/export.hpp"
#include "core/report.hpp"

namespace {

// u_strToUpper into (dest, capacity); the length, with `fits` true only when the
// text and its NUL are in the buffer. ICU calls a result that exactly fills the
// buffer a success (with a warning) but writes no NUL: that does not fit here.
int32_t upper_into(const UChar *src, UChar *dest, int capacity, const char *locale,
                   UErrorCode &status, bool &fits) {
	status = U_ZERO_ERROR;
	int32_t length = u_strToUpper(dest, capacity, src, -1, locale, &status);
	fits = U_SUCCESS(status) && length >= 0 && length < capacity;
	return length;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBUnicodeUTF16StrUpper(const UChar *pszSrc, UChar **ppDest,
                                                     int cchDest) {
	if (pszSrc == nullptr || ppDest == nullptr || *ppDest == nullptr || cchDest <= 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	const char *locale = nullptr;
	if (KLIBUnicodeGetLocale(nullptr, &locale) != 1)
		return -1;
	UErrorCode status;
	bool fits;
	int32_t length = upper_into(pszSrc, *ppDest, cchDest, locale, status, fits);
	if (fits)
		return length;
	bool too_small = status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
	if (!too_small || length < cchDest || length >= INT_MAX) {
		KORA_SET_ERROR(KLIB_ERR_SYSTEM);
		return -1;
	}
	size_t units = static_cast<size_t>(length) + 1;
	auto *grown = static_cast<UChar *>(realloc(*ppDest, units * sizeof(UChar)));
	if (grown == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);  // the old buffer stays the caller's
		return -1;
	}
	*ppDest = grown;
	length = upper_into(pszSrc, grown, static_cast<int>(units), locale, status, fits);
	if (!fits) {
		KORA_SET_ERROR(KLIB_ERR_SYSTEM);
		return -1;
	}
	return length;
}
