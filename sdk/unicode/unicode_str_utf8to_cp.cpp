// unicode_str_utf8to_cp.cpp - UTF-8 text converted into the code page of an index
// (the file-sharing password hash needs the clients' legacy code page).
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "unicode/unicode_internal.hpp"

namespace {

using kora::Status;

// UTF-16 text in the converter's code page.
Status from_utf16(UConverter *converter, const std::u16string &text, std::string &out) {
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

// The converted bytes back in UTF-16.
Status to_utf16(UConverter *converter, const std::string &bytes, std::u16string &out) {
	return kora::unicode::fill_from_icu(out, bytes.size() + 1, [converter, &bytes](char16_t *dest, int32_t capacity,
	                                                                               UErrorCode *status) {
		return ucnv_toUChars(converter, dest, capacity, bytes.data(), static_cast<int32_t>(bytes.size()), status);
	});
}

// The converted text's length in *length, handed to the caller's buffer.
Status convert(KLIBCODEPAGE code_page, const char *src, char *dest, int cb_dest, int *length) {
	if (code_page == KLIB_CODEPAGE_UTF8)  // nothing to convert
		return kora::unicode::store_result(src, strlen(src), dest, cb_dest, length);
	UConverter *converter = nullptr;
	if (Status st = kora::unicode::open_converter(code_page, &converter); !st.ok())
		return st;
	return kora::guarded([&] {
		std::u16string text;
		std::string converted;
		Status st = kora::unicode::utf8_to_utf16(src, text);
		if (st.ok())
			st = from_utf16(converter, text, converted);
		if (st.ok())
			st = kora::unicode::store_result(converted.data(), converted.size(), dest, cb_dest,
			                                 length);
		return st;
	});
}

}  // namespace

namespace kora::unicode {

// A character the code page lacks does not come back from the round trip.
Status utf8_to_code_page_exactly(KLIBCODEPAGE code_page, const char *utf8, std::string &out) {
	if (code_page == KLIB_CODEPAGE_UTF8) {
		out.assign(utf8);
		return Status::Ok();
	}
	UConverter *converter = nullptr;
	if (Status st = open_converter(code_page, &converter); !st.ok())
		return st;
	std::u16string text, back;
	Status st = utf8_to_utf16(utf8, text);
	if (st.ok())
		st = from_utf16(converter, text, out);
	if (st.ok())
		st = to_utf16(converter, out, back);
	if (st.ok() && back != text)
		st = Status::Fail(KLIB_ERR_MALFORMED);
	return st;
}

}  // namespace kora::unicode

extern "C" KORA_EXPORT int KLIBUnicodeStrUTF8ToCp(KLIBCODEPAGE codePage, const char *szSrc,
                                                  char *szDest, int cbDest) {
	if (!kora::unicode::destination_arguments_valid(szSrc, szDest, cbDest))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int length = -1;
	if (Status st = convert(codePage, szSrc, szDest, cbDest, &length); !st.ok())
		return KORA_FAIL(st);
	return length;
}
