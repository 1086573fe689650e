// Tests of one-line Base64: the encoder's static buffer, its stop at a group that
// begins with a NUL byte and its 1533-byte limit, the exact-length encoder, and the
// decoder's validity verdict and capacity handling.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/str.h"

namespace {

struct EncodeCase {
	std::string bytes;
	const char *text;
};

// RFC 4648 test vectors and a few bytes with high bits.
const std::vector<EncodeCase> &Vectors() {
	static const std::vector<EncodeCase> cases = {
	    {"", ""},
	    {"f", "Zg=="},
	    {"fo", "Zm8="},
	    {"foo", "Zm9v"},
	    {"foob", "Zm9vYg=="},
	    {"fooba", "Zm9vYmE="},
	    {"foobar", "Zm9vYmFy"},
	    {"\xff\xfe\xfd", "//79"},
	    {"\xfb\xff", "+/8="},
	    {"secret", "c2VjcmV0"},
	};
	return cases;
}

std::string Hex(const std::string &bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (unsigned char ch : bytes) {
		out += digits[ch >> 4];
		out += digits[ch & 15];
	}
	return out;
}

TEST(Base64EncodeOneLine, EncodesGroupsWithPadding) {
	for (const EncodeCase &c : Vectors()) {
		SCOPED_TRACE("bytes " + Hex(c.bytes));
		const char *text = SzBase64EncodeOneLine(c.bytes.data(), static_cast<int>(c.bytes.size()));
		ASSERT_NE(text, nullptr);
		EXPECT_STREQ(text, c.text);
	}
}

TEST(Base64EncodeOneLine, StopsWhereAGroupWouldBeginWithANul) {
	const struct {
		std::string bytes;
		const char *text;
	} cases[] = {
	    {std::string("secret\0", 7), "c2VjcmV0"},     // a string passed with its NUL
	    {std::string("ab\0cd", 5), "YWIAY2Q="},        // NUL inside a group is data
	    {std::string("abc\0de", 6), "YWJj"},           // the second group begins at NUL
	    {std::string("\0abc", 4), ""},
	    {std::string("a\0\0", 3), "YQAA"},
	    {std::string("abcd\0\0\0xyz", 10), "YWJjZAAA"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("bytes " + Hex(c.bytes));
		const char *text = SzBase64EncodeOneLine(c.bytes.data(), static_cast<int>(c.bytes.size()));
		ASSERT_NE(text, nullptr);
		EXPECT_STREQ(text, c.text);
	}
}

TEST(Base64EncodeOneLine, TakesAtMost1533Bytes) {
	const std::string limit(1533, 'k');
	const char *text = SzBase64EncodeOneLine(limit.data(), 1533);
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(std::strlen(text), 2044u);
	std::vector<char> back(1533);
	int len = static_cast<int>(back.size());
	EXPECT_EQ(Base64DecodeOneLine(text, 2044, back.data(), &len), 1);
	EXPECT_EQ(std::string(back.begin(), back.end()), limit);

	const std::string over(1534, 'k');
	EXPECT_EQ(SzBase64EncodeOneLine(over.data(), 1534), nullptr);
	const std::string far(100000, 'k');
	EXPECT_EQ(SzBase64EncodeOneLine(far.data(), 100000), nullptr);
}

TEST(Base64EncodeOneLine, RefusesNullAndNegativeLength) {
	EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 3), nullptr);
	EXPECT_EQ(SzBase64EncodeOneLine("abc", -1), nullptr);
}

TEST(Base64EncodeOneLine, TheNextCallReusesTheBuffer) {
	const char *first = SzBase64EncodeOneLine("foobar", 6);
	const char *second = SzBase64EncodeOneLine("f", 1);
	EXPECT_EQ(first, second);
	EXPECT_STREQ(second, "Zg==");  // cleared: nothing of the longer first text is left
	EXPECT_EQ(second[5], '\0');
}

TEST(Base64EncodeBytes, EncodesEveryByteNulIncluded) {
	const struct {
		std::string bytes;
		const char *text;
	} cases[] = {
	    {std::string("\0\0\0", 3), "AAAA"},
	    {std::string("\0", 1), "AA=="},
	    {std::string("abc\0de", 6), "YWJjAGRl"},
	    {"foobar", "Zm9vYmFy"},
	    {"", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("bytes " + Hex(c.bytes));
		const size_t len = std::strlen(c.text);
		std::vector<char> out(len + 1, 'Z');
		EXPECT_EQ(KLIBBase64EncodeBytes(c.bytes.data(), c.bytes.size(), out.data(), out.size()),
		          static_cast<int>(len));
		EXPECT_STREQ(out.data(), c.text);
		// One byte short: refused, nothing written.
		std::vector<char> small(len + 1, 'Z');
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBBase64EncodeBytes(c.bytes.data(), c.bytes.size(), small.data(), len), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0100);
		EXPECT_EQ(std::string(small.begin(), small.end()), std::string(len + 1, 'Z'));
	}
}

TEST(Base64EncodeBytes, RefusesNullPointers) {
	char out[8];
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBBase64EncodeBytes(nullptr, 1, out, sizeof out), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBBase64EncodeBytes("a", 1, nullptr, 8), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
}

TEST(Base64Round, RandomBytesComeBackWhole) {
	std::mt19937 random(20090305);
	for (size_t len = 0; len <= 200; ++len) {
		SCOPED_TRACE(testing::Message() << "length " << len);
		std::string bytes(len, '\0');
		for (char &ch : bytes)
			ch = static_cast<char>(random());
		std::vector<char> text(KLIB_BASE64_TEXT_LEN(len) + 1);
		const int text_len = KLIBBase64EncodeBytes(bytes.data(), len, text.data(), text.size());
		ASSERT_EQ(text_len, static_cast<int>(KLIB_BASE64_TEXT_LEN(len)));
		std::vector<char> back(len + 1);
		int back_len = static_cast<int>(len);
		EXPECT_EQ(Base64DecodeOneLine(text.data(), text_len, back.data(), &back_len), 1);
		ASSERT_EQ(back_len, static_cast<int>(len));
		EXPECT_EQ(std::string(back.data(), len), bytes);
		// Without NUL bytes the one-line encoder gives the same text.
		std::string no_nul = bytes;
		for (char &ch : no_nul)
			ch = ch == '\0' ? '\1' : ch;
		std::vector<char> same(KLIB_BASE64_TEXT_LEN(len) + 1);
		KLIBBase64EncodeBytes(no_nul.data(), len, same.data(), same.size());
		EXPECT_STREQ(SzBase64EncodeOneLine(no_nul.data(), static_cast<int>(len)), same.data());
	}
}

struct DecodeCase {
	const char *text;
	int result;
	std::string bytes;  // what was written before the verdict
};

TEST(Base64DecodeOneLine, VerdictAndBytesWritten) {
	const DecodeCase cases[] = {
	    {"Zm9v", 1, "foo"},
	    {"Zm9vYmFy", 1, "foobar"},
	    {"Zg==", 1, "f"},
	    {"Zm8=", 1, "fo"},
	    {"", 1, ""},
	    {"AAAA", 1, std::string("\0\0\0", 3)},
	    {"Zm9", 0, "fo"},          // the last character missing
	    {"Zm", 0, "f"},            // two characters left
	    {"Z", 0, ""},              // one character left
	    {"Zg==Zg==", 0, "f"},      // padding before the end
	    {"Zm9v\n", 0, "foo"},      // a line break is invalid
	    {"Zm9vZ", 0, "foo"},
	    {"Zm 9v", 0, "f"},
	    {"Zg=a", 0, "f"},          // "=" must be followed by "="
	    {"Z===", 0, ""},           // "=" as second character
	    {"=Zm9", 0, ""},
	    {"Zm=v", 0, "f"},
	    {"Zm9=Zm9v", 0, "fo"},
	    {"Zg=", 0, "f"},           // three characters with padding
	    {"Zm9v-_==", 0, "foo"},    // the URL alphabet is not ours
	    {"Zm9v\r", 0, "foo"},
	};
	for (const DecodeCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "text '" << c.text << "'");
		const int len = static_cast<int>(std::strlen(c.text));
		std::vector<char> out(16, 'Z');
		int written = 16;
		EXPECT_EQ(Base64DecodeOneLine(c.text, len, out.data(), &written), c.result);
		ASSERT_EQ(written, static_cast<int>(c.bytes.size()));
		EXPECT_EQ(std::string(out.data(), written), c.bytes);
		EXPECT_EQ(out[written], 'Z');  // no NUL written after the bytes
	}
}

TEST(Base64DecodeOneLine, BytesBeyondTheCapacityAreNotWrittenButChecked) {
	const struct {
		const char *text;
		int capacity;
		int result;
		std::string bytes;
	} cases[] = {
	    {"Zm9v", 1, 1, "f"},
	    {"Zm9vYmFy", 4, 1, "foob"},
	    {"Zm9vYmF!", 4, 0, "foob"},   // the invalid character beyond still counts
	    {"Zm9v", 0, 1, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "text '" << c.text << "' capacity " << c.capacity);
		std::vector<char> out(c.capacity);  // exact size: a write past it is caught
		int written = c.capacity;
		EXPECT_EQ(Base64DecodeOneLine(c.text, static_cast<int>(std::strlen(c.text)), out.data(),
		                              &written),
		          c.result);
		ASSERT_EQ(written, static_cast<int>(c.bytes.size()));
		EXPECT_EQ(std::string(out.data(), written), c.bytes);
	}
}

TEST(Base64DecodeOneLine, OnlyTheGivenLengthIsRead) {
	char out[8];
	int written = sizeof out;
	EXPECT_EQ(Base64DecodeOneLine("Zm9vGARBAGE", 4, out, &written), 1);
	EXPECT_EQ(written, 3);
}

TEST(Base64DecodeOneLine, RefusesBadArguments) {
	char out[8];
	int written = sizeof out;
	EXPECT_EQ(Base64DecodeOneLine(nullptr, 4, out, &written), 0);
	EXPECT_EQ(written, 0);
	written = sizeof out;
	EXPECT_EQ(Base64DecodeOneLine("Zm9v", -1, out, &written), 0);
	EXPECT_EQ(written, 0);
	written = 4;
	EXPECT_EQ(Base64DecodeOneLine("Zm9v", 4, nullptr, &written), 0);
	EXPECT_EQ(Base64DecodeOneLine("Zm9v", 4, out, nullptr), 0);
}

}  // namespace
