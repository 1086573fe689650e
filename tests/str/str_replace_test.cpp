// Tests of replacing the first occurrence of a substring, into a separate buffer
// and in place, with the size check that comes before the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/str.h"

namespace {

struct ReplaceCase {
	const char *text;
	const char *old_text;
	const char *new_text;
	size_t size;
	int result;
	const char *expected;  // the output after a result of 1
};

std::string Name(const ReplaceCase &c) {
	return std::string("'") + c.text + "' '" + c.old_text + "' -> '" + c.new_text +
	       "' size " + std::to_string(c.size);
}

const ReplaceCase kAccepted[] = {
    {"abcabc", "b", "XY", 8, 1, "aXYcabc"},
    {"abcabc", "b", "XY", 100, 1, "aXYcabc"},
    {"abcabc", "z", "XY", 8, 0, nullptr},
    {"abc", "", "<>", 6, 1, "<>abc"},
    {"abc", "b", "", 3, 1, "ac"},
    {"abc", "abc", "", 1, 1, ""},
    {"a,b,c,", "b,", "", 5, 1, "a,c,"},
    {"uams_guest.so x", "uams_guest.so", "uams_noguest.so", 18, 1, "uams_noguest.so x"},
    {"ab", "abcdef", "", 1, 0, nullptr},  // old longer than text: fits, not found
    {"", "", "new", 4, 1, "new"},
};

TEST(StrReplace, IntoAnExactSizeBuffer) {
	for (const ReplaceCase &c : kAccepted) {
		SCOPED_TRACE(Name(c));
		std::vector<char> out(c.size, 'Z');
		std::string text = c.text;
		EXPECT_EQ(KLIBStrReplace(text.data(), c.old_text, c.new_text, out.data(), c.size),
		          c.result);
		if (c.result == 1)
			EXPECT_STREQ(out.data(), c.expected);
		else
			EXPECT_EQ(std::string(out.begin(), out.end()), std::string(c.size, 'Z'));
		EXPECT_EQ(text, c.text);
	}
}

TEST(StrReplace, InPlaceInABufferOfTheGivenSize) {
	for (const ReplaceCase &c : kAccepted) {
		SCOPED_TRACE(Name(c));
		const size_t size = std::max(c.size, std::strlen(c.text) + 1);
		std::vector<char> buf(size, 'Z');
		std::memcpy(buf.data(), c.text, std::strlen(c.text) + 1);
		EXPECT_EQ(KLIBStrReplace(buf.data(), c.old_text, c.new_text, nullptr, size), c.result);
		EXPECT_STREQ(buf.data(), c.result == 1 ? c.expected : c.text);
	}
}

TEST(StrReplace, OnlyTheFirstOccurrence) {
	char buf[32] = "a-a-a";
	EXPECT_EQ(KLIBStrReplace(buf, "a", "bb", buf, sizeof buf), 1);
	EXPECT_STREQ(buf, "bb-a-a");
}

TEST(StrReplace, InPlaceWithTheNewTextTakenFromTheTextItself) {
	char buf[16] = "abcdef";
	EXPECT_EQ(KLIBStrReplace(buf, "a", buf + 3, nullptr, sizeof buf), 1);
	EXPECT_STREQ(buf, "defbcdef");
}

TEST(StrReplace, ResultThatDoesNotFitFailsBeforeTheSearch) {
	const ReplaceCase cases[] = {
	    {"abcabc", "b", "XY", 7, -1, nullptr},   // no room for the NUL
	    {"abc", "z", "12345", 4, -1, nullptr},   // old absent: still refused
	    {"abc", "b", "b", 3, -1, nullptr},       // even the same length needs the NUL
	    {"", "", "", 0, -1, nullptr},
	};
	for (const ReplaceCase &c : cases) {
		SCOPED_TRACE(Name(c));
		std::vector<char> out(c.size + 1, 'Z');
		std::string text = c.text;
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBStrReplace(text.data(), c.old_text, c.new_text, out.data(), c.size), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0100);
		EXPECT_EQ(std::string(out.begin(), out.end()), std::string(c.size + 1, 'Z'));
		EXPECT_EQ(text, c.text);
	}
}

TEST(StrReplace, HugeSizesDoNotWrapTheArithmetic) {
	char buf[16] = "abc";
	EXPECT_EQ(KLIBStrReplace(buf, "abcd", "x", nullptr, SIZE_MAX), 0);
	char out[16];
	EXPECT_EQ(KLIBStrReplace(buf, "b", "x", out, SIZE_MAX), 1);
	EXPECT_STREQ(out, "axc");
}

TEST(StrReplace, RefusesNullArguments) {
	char buf[8] = "abc";
	const struct {
		char *text;
		const char *old_text;
		const char *new_text;
	} cases[] = {{nullptr, "a", "b"}, {buf, nullptr, "b"}, {buf, "a", nullptr}};
	for (const auto &c : cases) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBStrReplace(c.text, c.old_text, c.new_text, nullptr, sizeof buf), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	}
	EXPECT_STREQ(buf, "abc");
}

}  // namespace
