// case_key.hpp - precomputed keys for sorting and searching many names without
// regard to case (internal to the library, not exported).
//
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
//   - Errors: make_case_key records in the library error state the code that
//     KLIBUnicodeUTF8StrCaseCmp would record for that operand (0x0D00 NULL, 0x8000
//     invalid UTF-8 or ICU failure, 0x0200 out of memory, 0x0900 no collator),
//     once per string instead of once per comparison; compare_case_keys records
//     nothing.
//   - Keys are plain bytes: they may be copied, moved and kept as long as the
//     process lives (the collator never changes within a process). Keys from
//     different processes or ICU versions must not be mixed.
//
// Cost: one conversion, one upper-casing and one sort key per string (a few
// hundred nanoseconds for a short name); a key is usually 1.5-3 bytes per
// character. Comparing keys is a memcmp.
#pragma once

#include <string>

namespace kora::unicode {

class CaseKey {
public:
	CaseKey() = default;  // an invalid key

	// True when the key was computed; false for NULL, invalid UTF-8 or a failure.
	bool valid() const noexcept { return valid_; }
	// The sort key bytes without ICU's terminating 0 byte (there is no other 0 byte
	// in it); empty for an invalid key. Test valid() first.
	const std::string &bytes() const noexcept { return bytes_; }

private:
	friend CaseKey make_case_key(const char *utf8) noexcept;
	std::string bytes_;
	bool valid_ = false;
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
