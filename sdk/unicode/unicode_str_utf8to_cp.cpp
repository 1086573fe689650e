// unicode_str_utf8to_cp.cpp - UTF-8 text converted into the code page of an index
// (the file-sharing password hash needs the clients' legacy code page).
#include <unicode/ucnv.h>

#include <cstring>
#include <string>

#include "kora/unicode.h"

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "unicode/unicode_text.hpp"

namespace {

// UTF-16 text in the converter's code page; 0 or 0x8000.
int from_utf16(UConverter *converter, const std::u16string &text, std::string &out) {
	// A first guess from the widest character; stateful pages (shift sequences)
	// may need more, which the fill measures and grows to.
	size_t guess = text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter)) + 1;
	return kora::unicode::fill_from_icu(out, guess, [converter, &text](char *dest,
	                                                                  int32_t capacity,
	                                                                  UErrorCode *status) {
		return ucnv_fromUChars(converter, dest, capacity, text.data(),
		                       static_cast<int32_t>(text.size()), status);
	});
}

int convert(UConverter *converter, const char *src, std::string &out) {
	std::u16string text;
	int code = kora::unicode::utf8_to_utf16(src, text);
	if (code != 0)
		return code;
	return from_utf16(converter, text, out);
}

}  // namespace

extern "C" KORA_EXPORT int KLIBUnicodeStrUTF8ToCp(KLIBCODEPAGE codePage, const char *szSrc,
                                                  char *szDest, int cbDest) {
	if (!kora::unicode::destination_arguments_valid(szSrc, szDest, cbDest)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	if (codePage == KLIB_CODEPAGE_UTF8) {
		int length = kora::unicode::store_result(szSrc, strlen(szSrc), szDest, cbDest);
		if (length < 0)
			KORA_SET_ERROR(KLIB_ERR_SYSTEM);
		return length;
	}
	UConverter *converter = KLIBUnicodeOpenConvertor(codePage);
	if (converter == nullptr)
		return -1;  // the opener recorded why
	return kora::c_boundary(-1, [&]() -> int {
		std::string converted;
		int code = convert(converter, szSrc, converted);
		if (code != 0) {
			KORA_SET_ERROR(code);
			return -1;
		}
		int length =
			kora::unicode::store_result(converted.data(), converted.size(), szDest, cbDest);
		if (length < 0)
			KORA_SET_ERROR(KLIB_ERR_SYSTEM);
		return length;
	});
}
