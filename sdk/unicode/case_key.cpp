// case_key.cpp - the per-string keys that order exactly as the case-insensitive
// comparison (see case_key.hpp for the contract).
#include "unicode/case_key.hpp"

#include <unicode/ucol.h>

#include <new>

#include "kora/unicode.h"

#include "core/report.hpp"
#include "unicode/unicode_text.hpp"

namespace kora::unicode {

namespace {

// The collator's sort key of upper-cased UTF-16 text, without the final 0 byte.
int sort_key(const UCollator *collator, const std::u16string &upper, std::string &key) {
	std::string buffer(upper.size() * 4 + 16, '\0');
	for (int attempt = 0; attempt < 3; ++attempt) {
		int32_t needed = ucol_getSortKey(collator, upper.c_str(), -1,
		                                 reinterpret_cast<uint8_t *>(buffer.data()),
		                                 static_cast<int32_t>(buffer.size()));
		if (needed <= 0)
			return KLIB_ERR_SYSTEM;
		// `needed` counts the terminating 0 byte; a key that fits is fully written.
		if (static_cast<size_t>(needed) <= buffer.size()) {
			buffer.resize(static_cast<size_t>(needed) - 1);
			key = std::move(buffer);
			return 0;
		}
		buffer.assign(static_cast<size_t>(needed), '\0');
	}
	return KLIB_ERR_SYSTEM;
}

}  // namespace

CaseKey make_case_key(const char *utf8) noexcept {
	CaseKey key;
	if (utf8 == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return key;
	}
	const UCollator *collator = KLIBUnicodeOpenCollator();
	if (collator == nullptr)
		return key;  // the opener recorded why
	int code = 0;
	try {
		std::u16string upper;
		code = upper_utf8_as_utf16(utf8, upper);
		if (code == 0)
			code = sort_key(collator, upper, key.bytes_);
	} catch (const std::bad_alloc &) {
		code = KLIB_ERR_OUT_OF_MEMORY;
	}
	if (code != 0) {
		if (code != kNoCode)
			KORA_SET_ERROR(code);
		key.bytes_.clear();
		return key;
	}
	key.valid_ = true;
	return key;
}

}  // namespace kora::unicode
