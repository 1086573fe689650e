// unicode_utf8str_count_char.cpp - code point count of UTF-8 text (name length
// rules count code points, not bytes).
#include <unicode/ustring.h>

#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "unicode/unicode_internal.hpp"

kora::Status kora::unicode::count_chars(const char *utf8, int *count) noexcept {
	return guarded([&] {
		std::u16string text;
		Status step = utf8_to_utf16(utf8, text);
		if (step.ok())
			*count = u_countChar32(text.data(), static_cast<int32_t>(text.size()));
		return step;
	});
}

extern "C" KORA_EXPORT int KLIBUnicodeUTF8StrCountChar(const char *szSrc) {
	using kora::Status;
	if (szSrc == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int count = 0;
	Status st = kora::unicode::count_chars(szSrc, &count);
	return st.ok() ? count : KORA_FAIL(st);
}
