// Tests of upper-casing: UTF-8 results that grow past the input, the caller's
// buffer sizes (fits, exactly full, measuring only), refused arguments and invalid
// UTF-8, and the UTF-16 form that grows the caller's heap buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kora/error.h"
#include "kora/unicode.h"

namespace {

struct UpperCase {
	const char *text;      // UTF-8 input
	int size;              // destination size handed over
	int result;            // expected return value
	const char *expected;  // expected destination text
};

// Accepted input: the result length is the upper-cased text's, whatever the size.
const UpperCase kUpperCases[] = {
	{"straße", 7, 7, ""},            // STRASSE and its NUL need 8 bytes
	{"straße", 8, 7, "STRASSE"},
	{"admin", 6, 5, "ADMIN"},
	{"admin", 5, 5, ""},             // exactly full without room for the NUL
	{"", 4, 0, ""},
	{"\u01C6", 8, 2, "\u01C4"},             // one code point, same length
	{"\u0390\u0390a", 64, 13, "\u0399\u0308\u0301\u0399\u0308\u0301A"},        // U+0390 becomes three UTF-16 units: 3 -> 7 units
	{"\u0390\u0390a", 13, 13, ""},
	{"ﬃ", 8, 3, "FFI"},              // ligature: 3 bytes -> 3 letters
	{"ﬃﬃﬃﬃ", 13, 12, "FFIFFIFFIFFI"},
	{"\u0149", 8, 3, "\u02BCN"},
	{"日本語", 16, 9, "日本語"},     // no case: unchanged
	{"ı i", 8, 3, "I I"},            // root locale, not Turkish
};

TEST(UnicodeUTF8StrUpper, ResultsAndDestinations) {
	for (const UpperCase &c : kUpperCases) {
		std::string dest(static_cast<size_t>(c.size) + 8, '#');
		int result = KLIBUnicodeUTF8StrUpper(c.text, dest.data(), c.size);
		EXPECT_EQ(result, c.result) << c.text << " size " << c.size;
		EXPECT_STREQ(dest.c_str(), c.expected) << c.text << " size " << c.size;
		// Nothing is written past the caller's size.
		EXPECT_EQ(dest.substr(static_cast<size_t>(c.size)), std::string(8, '#'))
			<< c.text << " size " << c.size;
	}
}

TEST(UnicodeUTF8StrUpper, SizeQueryWithNullDestination) {
	const char *texts[] = {"straße", "\u0390\u0390a", "", "ﬃﬃﬃﬃ"};
	const int lengths[] = {7, 13, 0, 12};
	for (size_t i = 0; i < 4; ++i)
		EXPECT_EQ(KLIBUnicodeUTF8StrUpper(texts[i], nullptr, 0), lengths[i]) << texts[i];
}

TEST(UnicodeUTF8StrUpper, SizeZeroLeavesDestinationAlone) {
	char dest[4] = "old";
	EXPECT_EQ(KLIBUnicodeUTF8StrUpper("abc", dest, 0), 3);
	EXPECT_STREQ(dest, "old");
}

TEST(UnicodeUTF8StrUpper, GrowsUntilTheResultFits) {
	// Many characters that each triple in UTF-16: the first buffer guess is too
	// small for ICU's result and the exact-fill case must not be taken as done.
	std::string text;
	for (int i = 0; i < 300; ++i)
		text += "\u0390";
	std::string expected;
	for (int i = 0; i < 300; ++i)
		expected += "\u0399\u0308\u0301";
	std::string dest(expected.size() + 1, '\0');
	EXPECT_EQ(KLIBUnicodeUTF8StrUpper(text.c_str(), dest.data(), static_cast<int>(dest.size())),
	          static_cast<int>(expected.size()));
	EXPECT_STREQ(dest.c_str(), expected.c_str());
}

struct RefusedUpper {
	const char *name;
	const char *text;
	bool null_dest;
	int size;
	int code;
};

const RefusedUpper kRefusedUpper[] = {
	{"NULL text", nullptr, false, 8, KLIB_ERR_BAD_PARAMETER},
	{"negative size", "a", false, -1, KLIB_ERR_BAD_PARAMETER},
	{"NULL destination with a size", "a", true, 8, KLIB_ERR_BAD_PARAMETER},
	{"truncated sequence", "ab\xC3", false, 8, KLIB_ERR_SYSTEM},
	{"lone continuation byte", "\x80", false, 8, KLIB_ERR_SYSTEM},
	{"overlong slash", "\xC0\xAF", false, 8, KLIB_ERR_SYSTEM},
	{"encoded surrogate", "\xED\xA0\x80", false, 8, KLIB_ERR_SYSTEM},
	{"beyond U+10FFFF", "\xF4\x90\x80\x80", false, 8, KLIB_ERR_SYSTEM},
};

TEST(UnicodeUTF8StrUpper, RefusedInput) {
	for (const RefusedUpper &c : kRefusedUpper) {
		KLIBErrorSetCode(0);
		char dest[8] = "old";
		EXPECT_EQ(KLIBUnicodeUTF8StrUpper(c.text, c.null_dest ? nullptr : dest, c.size), -1)
			<< c.name;
		EXPECT_EQ(KLIBErrorGet(), c.code) << c.name;
		EXPECT_STREQ(KLIBErrorGetFile(), "unicode_utf8str_upper.cpp") << c.name;
	}
}

// The UTF-16 form: texts as UTF-16 literals, the destination a malloc'd buffer.
struct Utf16Case {
	const char16_t *text;
	int size;             // units of the first buffer
	int result;           // length in units
	const char16_t *expected;
	bool grown;           // the buffer had to be replaced
};

const Utf16Case kUtf16Cases[] = {
	{u"abc", 4, 3, u"ABC", false},
	{u"abc", 3, 3, u"ABC", true},    // exactly full: ICU writes no NUL, so it grows
	{u"abc", 1, 3, u"ABC", true},
	{u"ß", 2, 2, u"SS", true},
	{u"ß", 3, 2, u"SS", false},
	{u"\u0390\u0390a", 7, 7, u"\u0399\u0308\u0301\u0399\u0308\u0301A", true},
	{u"\u0390\u0390a", 8, 7, u"\u0399\u0308\u0301\u0399\u0308\u0301A", false},
	{u"", 1, 0, u"", false},
};

TEST(UnicodeUTF16StrUpper, ResultsAndGrowth) {
	for (const Utf16Case &c : kUtf16Cases) {
		std::u16string text(c.text);
		auto *dest = static_cast<UChar *>(malloc(sizeof(UChar) * static_cast<size_t>(c.size)));
		ASSERT_NE(dest, nullptr);
		UChar *first = dest;
		int result = KLIBUnicodeUTF16StrUpper(text.c_str(), &dest, c.size);
		EXPECT_EQ(result, c.result) << "case size " << c.size << " length " << text.size();
		if (result >= 0) {
			EXPECT_EQ(std::u16string(dest), std::u16string(c.expected)) << "size " << c.size;
		}
		if (!c.grown) {
			EXPECT_EQ(dest, first) << "size " << c.size;
		}
		free(dest);
	}
}

TEST(UnicodeUTF16StrUpper, RefusedInput) {
	UChar *dest = static_cast<UChar *>(malloc(sizeof(UChar) * 4));
	UChar *none = nullptr;
	struct {
		const char *name;
		const UChar *text;
		UChar **dest;
		int size;
	} cases[] = {
		{"NULL text", nullptr, &dest, 4},
		{"NULL destination address", u"a", nullptr, 4},
		{"NULL destination", u"a", &none, 4},
		{"size 0", u"a", &dest, 0},
		{"negative size", u"a", &dest, -3},
	};
	for (const auto &c : cases) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBUnicodeUTF16StrUpper(c.text, c.dest, c.size), -1) << c.name;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.name;
		EXPECT_STREQ(KLIBErrorGetFile(), "unicode_utf16str_upper.cpp") << c.name;
	}
	free(dest);
}

}  // namespace
