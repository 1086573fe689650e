// Tests of trimming blanks and one pair of enclosing double quotes, in place and
// into a separate buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/str.h"

namespace {

struct TrimCase {
	std::string source;
	std::string expected;
};

const std::vector<TrimCase> &TrimCases() {
	static const std::vector<TrimCase> cases = {
	    {" \t\"x y\" \r\n", "x y"},
	    {"\"\"", ""},
	    {"\"", "\""},
	    {" \" a \"", " a "},
	    {"a\fb", "a\fb"},
	    {"\v x", "\v x"},
	    {"x \v", "x \v"},
	    {"", ""},
	    {" \t\r\n ", ""},
	    {"  a  ", "a"},
	    {"\"abc", "\"abc"},
	    {"abc\"", "abc\""},
	    {"\"\"x\"\"", "\"x\""},
	    {"\" \"", " "},
	    {"\xa0x\xa0", "\xa0x\xa0"},
	    {"key = value", "key = value"},
	    {"\f", "\f"},
	};
	return cases;
}

std::string Visible(const std::string &text) {
	std::string out;
	for (unsigned char ch : text)
		out += ch < 0x20 || ch >= 0x7F ? "\\x" + std::to_string(ch) : std::string(1, ch);
	return out;
}

TEST(StrTrimSpace, InPlace) {
	for (const TrimCase &c : TrimCases()) {
		SCOPED_TRACE("source '" + Visible(c.source) + "'");
		std::vector<char> buf(c.source.begin(), c.source.end());
		buf.push_back('\0');
		EXPECT_EQ(KLIBStrTrimSpace(buf.data(), nullptr), static_cast<int>(c.expected.size()));
		EXPECT_EQ(std::string(buf.data()), c.expected);
		buf.assign(c.source.begin(), c.source.end());
		buf.push_back('\0');
		EXPECT_EQ(KLIBStrTrimSpace(buf.data(), buf.data()), static_cast<int>(c.expected.size()));
		EXPECT_EQ(std::string(buf.data()), c.expected);
	}
}

TEST(StrTrimSpace, IntoASeparateBufferOfSourceLengthPlusOne) {
	for (const TrimCase &c : TrimCases()) {
		SCOPED_TRACE("source '" + Visible(c.source) + "'");
		std::vector<char> src(c.source.begin(), c.source.end());
		src.push_back('\0');
		std::vector<char> dest(c.source.size() + 1, 'Z');
		EXPECT_EQ(KLIBStrTrimSpace(src.data(), dest.data()), static_cast<int>(c.expected.size()));
		EXPECT_EQ(std::string(dest.data()), c.expected);
		EXPECT_EQ(std::string(src.data()), c.source);  // the source stays
	}
}

TEST(StrTrimSpace, DestinationBeforeAnOverlappingSourceWorks) {
	char buf[] = "xx  moved  ";
	EXPECT_EQ(KLIBStrTrimSpace(buf + 2, buf), 5);
	EXPECT_STREQ(buf, "moved");
}

TEST(StrTrimSpace, RefusesNullSourceAndADestinationInsideTheSource) {
	char buf[] = "  abc  \0spare";
	const size_t len = std::strlen(buf);
	struct Refusal {
		const char *name;
		char *src;
		char *dest;
	} const cases[] = {
	    {"NULL source", nullptr, buf},
	    {"second byte", buf, buf + 1},
	    {"middle", buf, buf + 4},
	    {"at the terminating NUL", buf, buf + len},
	};
	for (const Refusal &c : cases) {
		SCOPED_TRACE(c.name);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBStrTrimSpace(c.src, c.dest), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		EXPECT_STREQ(buf, "  abc  ");
	}
	// Just past the NUL is outside the string: allowed.
	EXPECT_EQ(KLIBStrTrimSpace(buf, buf + len + 1), 3);
	EXPECT_STREQ(buf + len + 1, "abc");
}

}  // namespace
