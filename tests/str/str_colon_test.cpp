// Tests of escaping ":" and ";" for colon-separated records and of undoing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/str.h"

namespace {

struct ColonCase {
	const char *plain;
	const char *encoded;
};

const ColonCase kPairs[] = {
    {"a:b;c", "a;,b;;c"}, {"", ""},           {":::", ";,;,;,"},
    {";", ";;"},          {"plain", "plain"}, {";:", ";;;,"},
    {"Room 3: A;B", "Room 3;, A;;B"},
};

TEST(StrEncodeColon, EncodesIntoABufferOfExactlyLengthPlusOne) {
	for (const ColonCase &c : kPairs) {
		SCOPED_TRACE(testing::Message() << "plain '" << c.plain << "'");
		const size_t len = std::string(c.encoded).size();
		std::vector<char> out(len + 1, 'Z');
		EXPECT_EQ(KLIBStrEncodeColon(c.plain, out.data(), out.size()), static_cast<int>(len));
		EXPECT_STREQ(out.data(), c.encoded);
		EXPECT_EQ(std::string(out.data()).find(':'), std::string::npos);
	}
}

TEST(StrEncodeColon, OneByteShortFailsAndWritesNothing) {
	for (const ColonCase &c : kPairs) {
		SCOPED_TRACE(testing::Message() << "plain '" << c.plain << "'");
		const size_t len = std::string(c.encoded).size();
		std::vector<char> out(len + 1, 'Z');
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBStrEncodeColon(c.plain, out.data(), len), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0100);
		EXPECT_EQ(std::string(out.begin(), out.end()), std::string(len + 1, 'Z'));
	}
}

TEST(StrDecodeColon, DecodesWhatTheEncoderWrote) {
	for (const ColonCase &c : kPairs) {
		SCOPED_TRACE(testing::Message() << "encoded '" << c.encoded << "'");
		const size_t len = std::string(c.encoded).size();
		std::vector<char> out(len + 1, 'Z');
		EXPECT_EQ(KLIBStrDecodeColon(c.encoded, out.data(), out.size()),
		          static_cast<int>(std::string(c.plain).size()));
		EXPECT_STREQ(out.data(), c.plain);
	}
}

TEST(StrDecodeColon, AStrayEscapeEndsTheOutput) {
	const ColonCase cases[] = {
	    {"a", "a;xb"}, {"a", "a;"}, {"", ";"}, {":", ";,;"}, {"x", "x;:y"}, {"ok:", "ok;,; ;,"},
	};
	for (const ColonCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "encoded '" << c.encoded << "'");
		std::vector<char> out(std::string(c.encoded).size() + 1, 'Z');
		EXPECT_EQ(KLIBStrDecodeColon(c.encoded, out.data(), out.size()),
		          static_cast<int>(std::string(c.plain).size()));
		EXPECT_STREQ(out.data(), c.plain);
	}
}

TEST(StrDecodeColon, ASourceNotShorterThanTheSizeFails) {
	// ";;" decodes to one byte, but the size is measured against the source.
	const struct {
		const char *source;
		size_t size;
	} cases[] = {{";;", 2}, {"abc", 3}, {"", 0}, {"a;,b", 1}};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "source '" << c.source << "' size " << c.size);
		std::vector<char> out(c.size + 1, 'Z');
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBStrDecodeColon(c.source, out.data(), c.size), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0100);
		EXPECT_EQ(std::string(out.begin(), out.end()), std::string(c.size + 1, 'Z'));
	}
}

TEST(StrColon, RefusesNullAndIdenticalPointers) {
	char buf[16] = "a:b";
	using Coder = int (*)(const char *, char *, size_t);
	for (Coder code : {KLIBStrEncodeColon, KLIBStrDecodeColon}) {
		const struct {
			const char *src;
			char *dest;
		} cases[] = {{nullptr, buf}, {"a", nullptr}, {buf, buf}};
		for (const auto &c : cases) {
			KLIBErrorSetCode(0);
			EXPECT_EQ(code(c.src, c.dest, sizeof buf), -1);
			EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		}
	}
	EXPECT_STREQ(buf, "a:b");
}

}  // namespace
