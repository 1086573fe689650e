// unicode_internal.hpp - the unicode area's internal interface: the conversion and
// upper-casing steps its operations share, the process's collator and converters,
// and the per-string sort keys that the string list sorts and searches with.
//
// Functions that can fail return a kora::Status and record nothing: the exported
// function records the outcome once. Steps that build std::strings may throw
// std::bad_alloc; callers run them inside kora::guarded() or c_boundary().
//
// Sizes are measured, never assumed: ICU reports a result that exactly fills a
// buffer as a success with a warning and writes no NUL, so a result is only taken
// when it is shorter than its buffer; otherwise the buffer is grown to the reported
// length + 1 and the call made again.
//
// Sort keys (CaseKey): for sorting and searching many names without regard to case.
// KLIBUnicodeUTF8StrCaseCmp converts, upper-cases and allocates on every call; a
// sort of 100,000 names would do that some two million times. Instead compute one
// key per string with make_case_key and compare keys with compare_case_keys.
//
// Contract - the ordering reproduced, exactly:
//   For any two strings a and b (NULL allowed),
//     compare_case_keys(make_case_key(a), make_case_key(b))
//       == KLIBUnicodeUTF8StrCaseCmp(a, b)
//   as a value in {-1, 0, 1, -2}, not only in sign:
//   - A key is the ICU sort key (ucol_getSortKey) of the upper-cased UTF-16 text,
//     from the same collator (KLIBUnicodeOpenCollator: root locale, default
//     strength) and the same upper-casing (u_strToUpper, root locale) that the
//     comparison uses. ICU guarantees that the byte-wise (unsigned, memcmp) order of
//     sort keys equals ucol_strcoll's order, ties included.
//   - Ties: 0 exactly when the collator calls the upper-cased texts equal. That is
//     coarser than byte equality: "admin" and "ADMIN" tie, and so do texts that
//     differ only in characters the collator ignores (for example the control
//     character U+0001: "a\x01b" ties with "AB"). Callers that need a total order must
//     break ties themselves (for example by position, which keeps a sort stable).
//   - Invalid input: a NULL string, invalid UTF-8 (ill-formed sequences, surrogates
//     encoded in UTF-8, overlong forms), or a failure to open the collator or to
//     allocate gives an invalid key (valid() false). Any comparison involving an
//     invalid key gives -2, as KLIBUnicodeUTF8StrCaseCmp returns -2 for any call
//     with such an operand (callers of the list functions treat -2 as unequal in
//     scans and stop a binary search on it). Two invalid keys also give -2.
//   - Errors: an invalid key carries in status() the code that
//     KLIBUnicodeUTF8StrCaseCmp records for that operand (0x0D00 NULL, 0x8000
//     invalid UTF-8 or ICU failure, 0x0200 out of memory, 0x0900 no collator);
//     neither make_case_key nor compare_case_keys records anything.
//   - Keys are plain bytes: they may be copied, moved and kept as long as the
//     process lives (the collator never changes within a process). Keys from
//     different processes or ICU versions must not be mixed.
//
// Cost: one conversion, one upper-casing and one sort key per string (a few
// hundred nanoseconds for a short name); a key is usually 1.5-3 bytes per
// character. Comparing keys is a memcmp.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <climits>
#include <cstddef>
#include <string>

#include "core/status.hpp"
#include "kora/unicode.h"

namespace kora::unicode {

// ---- Shared steps (unicode_text.cpp) ---------------------------------------------

// Runs an ICU call of the shape (dest, capacity, &status) -> length into `out`,
// starting with `first_capacity` units and growing when the result does not fit
// with a NUL. On success `out` holds exactly the result. KLIB_ERR_SYSTEM.
template <typename Out, typename Call>
Status fill_from_icu(Out &out, size_t first_capacity, Call &&call) {
	if (first_capacity == 0 || first_capacity > INT32_MAX)
		return Status::Fail(KLIB_ERR_SYSTEM);
	out.resize(first_capacity);
	for (int attempt = 0; attempt < 3; ++attempt) {
		UErrorCode status = U_ZERO_ERROR;
		int32_t length = call(out.data(), static_cast<int32_t>(out.size()), &status);
		if (U_SUCCESS(status) && length >= 0 && static_cast<size_t>(length) < out.size()) {
			out.resize(static_cast<size_t>(length));
			return Status::Ok();
		}
		// Too small: an overflow error, or a success that left no room for the NUL.
		bool too_small = status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
		if (!too_small || length < 0 || length >= INT32_MAX)
			return Status::Fail(KLIB_ERR_SYSTEM);
		out.resize(static_cast<size_t>(length) + 1);
	}
	return Status::Fail(KLIB_ERR_SYSTEM);
}

// The library locale (KLIBUnicodeGetLocale): *locale always set; KLIB_ERR_NOT_FOUND
// when it is not a supported name.
Status library_locale(const char **locale) noexcept;

// The process's collator, opened on first use (KLIBUnicodeOpenCollator). The
// locale's code, or KLIB_ERR_OPEN when ICU cannot open it.
Status open_collator(UCollator **out) noexcept;

// The converter of a code page index, opened on first use (KLIBUnicodeOpenConvertor).
// KLIB_ERR_BAD_PARAMETER for an index above 33, KLIB_ERR_OPEN.
Status open_converter(KLIBCODEPAGE code_page, UConverter **out) noexcept;

// UTF-8 text to UTF-16. KLIB_ERR_SYSTEM for invalid UTF-8, KLIB_ERR_OUT_OF_MEMORY
// for a text too long for ICU's 32-bit lengths.
Status utf8_to_utf16(const char *utf8, std::u16string &out);

// Upper-cases UTF-16 text with the library locale: KLIB_ERR_SYSTEM or the locale's
// code.
Status upper_utf16(const std::u16string &text, std::u16string &out);

// UTF-8 text converted and upper-cased as UTF-16: the input of the comparison.
Status upper_utf8_as_utf16(const char *utf8, std::u16string &out);

// UTF-16 text to UTF-8. KLIB_ERR_SYSTEM.
Status utf16_to_utf8(const std::u16string &text, std::string &out);

// UTF-8 text upper-cased as UTF-8 ("" stays ""): KLIBUnicodeUTF8StrUpper's result.
Status upper_utf8(const char *utf8, std::string &out);

// Checks the (text, destination, size) arguments shared by the upper-casing and
// conversion operations: true when usable.
// UTF-8 text in the code page of an index, every character kept: KLIB_ERR_MALFORMED
// when the code page lacks one (it would become the substitution character, which
// stands for every such character alike), and the codes of the conversion.
Status utf8_to_code_page_exactly(KLIBCODEPAGE code_page, const char *utf8, std::string &out);

bool destination_arguments_valid(const char *src, const char *dest, int cb_dest) noexcept;

// Hands a result to the caller: with cb_dest > 0, the bytes and a NUL when they fit
// (length < cb_dest), else "". Sets *length; KLIB_ERR_SYSTEM when it exceeds INT_MAX.
Status store_result(const char *bytes, size_t length, char *dest, int cb_dest,
                    int *stored) noexcept;

// ---- Operations for the other areas -----------------------------------------------

// KLIBUnicodeUTF8StrCountChar without the boundary (unicode_utf8str_count_char.cpp):
// *count is the number of code points of the UTF-8 text. KLIB_ERR_SYSTEM for
// invalid UTF-8, KLIB_ERR_OUT_OF_MEMORY.
Status count_chars(const char *utf8, int *count) noexcept;

// KLIBUnicodeCodepageValueParse without the boundary (unicode_codepage_value_parse.cpp):
// *index is the code page index of the language code `code` for the code page kind
// `kind`, or -1 for a code the table does not know (no failure). KLIB_ERR_BAD_PARAMETER
// for a NULL code or a known code asked with a kind that is none (logged "Bad
// parameter (%d).").
Status code_page_of(int kind, const char *code, KLIBCODEPAGE *index) noexcept;

// ---- Sort keys (case_key.cpp) -----------------------------------------------------

class CaseKey {
public:
	CaseKey() = default;  // an invalid key

	// True when the key was computed; false for NULL, invalid UTF-8 or a failure.
	bool valid() const noexcept { return valid_; }
	// Why an invalid key is invalid: the code the comparison records for that
	// operand (Ok for a valid key).
	const Status &status() const noexcept { return status_; }
	// The sort key bytes without ICU's terminating 0 byte (there is no other 0 byte
	// in it); empty for an invalid key. Test valid() first.
	const std::string &bytes() const noexcept { return bytes_; }

private:
	friend CaseKey make_case_key(const char *utf8) noexcept;
	std::string bytes_;
	bool valid_ = false;
	Status status_ = Status::Fail(KLIB_ERR_BAD_PARAMETER);
};

// Computes the key of one UTF-8 string (see the contract above). Never throws.
CaseKey make_case_key(const char *utf8) noexcept;

// -1, 0 or 1 as a sorts before, equal to or after b; -2 when either key is invalid.
// Equals KLIBUnicodeUTF8StrCaseCmp of the two strings the keys were made from.
inline int compare_case_keys(const CaseKey &a, const CaseKey &b) noexcept {
	if (!a.valid() || !b.valid())
		return -2;
	int order = a.bytes().compare(b.bytes());  // char_traits<char>: unsigned bytes
	return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace kora::unicode
