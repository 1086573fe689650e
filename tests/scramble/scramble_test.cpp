// Tests of the string scrambler: round trips (also of outputs holding NUL bytes,
// through the exact-length functions and Base64), the odometer, the refusals and
// a crypt that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/scramble.h"
#include "kora/str.h"
#include "scramble/scramble_tables.hpp"
#include "support/appliance.hpp"

namespace ks = kora::scramble;
using namespace kora::test;

namespace {

// Scrambles text with KORAStrCrypt into a buffer of text length + 1 + spare bytes.
std::vector<unsigned char> Scramble(const std::string &text, size_t spare = 0) {
	std::vector<unsigned char> out(text.size() + 1 + spare, 0xAA);
	EXPECT_EQ(KORAStrCrypt(text.c_str(), reinterpret_cast<char *>(out.data()), out.size()), 0);
	return out;
}

// The output byte at position pos for input x, from the tables as they stand.
unsigned char Expected(unsigned char x, size_t pos) {
	const unsigned c1 = pos % 256, c2 = (pos / 256) % 256;
	const unsigned a = ks::g_tables.rotor[(x + c1) & 0xFF];
	const unsigned b = ks::g_tables.reflector[(a + c2) & 0xFF];
	const unsigned c = ks::g_tables.inverse[(b - c2) & 0xFF];
	return static_cast<unsigned char>((c - c1) & 0xFF);
}

std::string LongText(size_t len) {
	std::string text;
	for (size_t i = 0; i < len; ++i)
		text += static_cast<char>(0x20 + (i * 7) % 95);
	return text;
}

TEST(StrCrypt, RoundTripOfExactlyTheSourceLength) {
	const std::string texts[] = {"password", "a", "Secr3t!pass word", LongText(600),
	                             std::string(300, 'A'), "\x7f\xff\x80 high bytes"};
	for (const std::string &text : texts) {
		SCOPED_TRACE("text of length " + std::to_string(text.size()));
		const std::vector<unsigned char> out = Scramble(text, 5);
		// Exactly n bytes written; the rest cleared.
		for (size_t i = text.size(); i < out.size(); ++i)
			EXPECT_EQ(out[i], 0) << "at " << i;
		std::vector<char> back(text.size() + 1, 'Z');
		ASSERT_EQ(KORAStrCryptBytes(out.data(), text.size(), back.data(), back.size()), 0);
		EXPECT_EQ(std::string(back.data(), text.size()), text);
		EXPECT_EQ(back[text.size()], '\0');
		// Outputs without a NUL also come back through KORAStrCrypt itself.
		if (std::memchr(out.data(), 0, text.size()) == nullptr) {
			std::vector<char> again(text.size() + 1);
			ASSERT_EQ(KORAStrCrypt(reinterpret_cast<const char *>(out.data()), again.data(),
			                       again.size()),
			          0);
			EXPECT_EQ(std::string(again.data()), text);
		}
	}
}

TEST(StrCrypt, TheSameTextAlwaysGivesTheSameBytes) {
	// Fixed key, salt and constants: stored secrets stay readable across releases.
	const std::vector<unsigned char> first = Scramble("password");
	EXPECT_EQ(Scramble("password"), first);
	const unsigned char expected[] = {0x24, 0x1E, 0x4E, 0x9A, 0x9B, 0x35, 0x0E, 0x41};
	EXPECT_EQ(std::vector<unsigned char>(first.begin(), first.begin() + 8),
	          std::vector<unsigned char>(std::begin(expected), std::end(expected)));
}

TEST(StrCrypt, EachPositionIsScrambledWithItsOwnCounters) {
	const std::string text(600, 'A');
	const std::vector<unsigned char> out = Scramble(text);
	for (size_t pos : {0u, 1u, 2u, 255u, 256u, 257u, 511u, 512u, 599u})
		EXPECT_EQ(out[pos], Expected('A', pos)) << "position " << pos;
	EXPECT_NE(out[0], out[1]);  // the counter moved
	// Position 256 runs with c1 = 0 and c2 = 1: not a repeat of position 0.
	EXPECT_EQ(out[256], Expected('A', 256));
	EXPECT_NE(Expected('A', 256), Expected('A', 0));
}

TEST(StrCrypt, AfterACallTheTablesAreSound) {
	Scramble("x");
	for (int v = 0; v < 256; ++v) {
		EXPECT_NE(ks::g_tables.reflector[v], v);
		EXPECT_EQ(ks::g_tables.reflector[ks::g_tables.reflector[v]], v);
		EXPECT_EQ(ks::g_tables.inverse[ks::g_tables.rotor[v]], v);
	}
}

// At each position one input byte scrambles to NUL: the byte a NUL scrambles to.
std::string TextThatScramblesToNul() {
	const unsigned char nul = 0;
	unsigned char x[2] = {0, 0};
	EXPECT_EQ(KORAStrCryptBytes(&nul, 1, x, sizeof x), 0);
	EXPECT_NE(x[0], 0);
	return std::string(1, static_cast<char>(x[0])) + "bc";
}

TEST(StrCrypt, AnOutputHoldingNulKeepsItsLengthThroughBase64) {
	const std::string text = TextThatScramblesToNul();
	const std::vector<unsigned char> out = Scramble(text);
	ASSERT_EQ(out[0], 0);  // strlen would say 0: the length is the source's
	// The one-line encoder stops at a group that begins with NUL ...
	EXPECT_STREQ(SzBase64EncodeOneLine(out.data(), static_cast<int>(text.size())), "");
	// ... the exact-length encoder keeps every byte.
	char b64[16];
	ASSERT_EQ(KLIBBase64EncodeBytes(out.data(), text.size(), b64, sizeof b64), 4);
	unsigned char decoded[8];
	int decoded_len = sizeof decoded;
	ASSERT_EQ(Base64DecodeOneLine(b64, 4, decoded, &decoded_len), 1);
	ASSERT_EQ(decoded_len, static_cast<int>(text.size()));
	char back[8];
	ASSERT_EQ(KORAStrCryptBytes(decoded, static_cast<size_t>(decoded_len), back, sizeof back), 0);
	EXPECT_EQ(std::string(back), text);
}

TEST(StrCrypt, EmptySourceGivesAnEmptyDestination) {
	for (size_t size : {1u, 2u, 16u}) {
		std::vector<char> out(size, 'Z');
		EXPECT_EQ(KORAStrCrypt("", out.data(), size), 0);
		EXPECT_EQ(std::string(out.begin(), out.end()), std::string(size, '\0'));
	}
}

TEST(StrCrypt, RefusalsLogAndLeaveTheDestinationAlone) {
	char dest[8];
	const struct {
		const char *name;
		const char *src;
		char *dest;
		size_t size;
		const char *message;
	} cases[] = {
	    {"NULL source", nullptr, dest, sizeof dest, "wrong parameters"},
	    {"NULL destination", "abc", nullptr, 8, "wrong parameters"},
	    {"size equal to the length", "abcdefgh", dest, 8, "iLen is not enough!!"},
	    {"size 0", "", dest, 0, "iLen is not enough!!"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ClearSyslog();
		std::memset(dest, 'Z', sizeof dest);
		KLIBErrorSetCode(0x7700);
		EXPECT_EQ(KORAStrCrypt(c.src, c.dest, c.size), -1);
		EXPECT_EQ(std::string(dest, sizeof dest), std::string(sizeof dest, 'Z'));
		EXPECT_EQ(KLIBErrorGet(), 0x7700);  // no code of its own
		bool found = false;
		for (const std::string &line : SyslogMessages())
			found = found || (line.rfind("crypt_str_crypt KORAStrCrypt(", 0) == 0 &&
			                  line.find(std::string("): ") + c.message) != std::string::npos);
		EXPECT_TRUE(found) << "no \"crypt_str_crypt KORAStrCrypt(<line>): " << c.message << "\"";
	}
}

TEST(StrCryptBytes, RefusesNullAndShortDestinations) {
	char dest[4];
	std::memset(dest, 'Z', sizeof dest);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAStrCryptBytes(nullptr, 1, dest, sizeof dest), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAStrCryptBytes("abcd", 4, nullptr, 8), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAStrCryptBytes("abcd", 4, dest, 4), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0100);
	EXPECT_EQ(std::string(dest, 4), "ZZZZ");
}

// Crypt stand-ins: each returns what a failing crypt() may give.
char *CryptNull(const char *, const char *) { return nullptr; }
char *CryptToken0(const char *, const char *) { return const_cast<char *>("*0"); }
char *CryptToken1(const char *, const char *) { return const_cast<char *>("*1"); }
char *CryptShort(const char *, const char *) { return const_cast<char *>("k7Jxot"); }

TEST(StrCrypt, AFailingCryptIsNoKey) {
	const struct {
		const char *name;
		ks::CryptFunction crypt;
	} cases[] = {{"NULL", CryptNull}, {"*0", CryptToken0}, {"*1", CryptToken1},
	             {"cut text", CryptShort}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const ks::CryptFunction real = ks::set_crypt_function(c.crypt);
		ClearSyslog();
		char dest[16];
		std::memset(dest, 'Z', sizeof dest);
		KLIBErrorSetCode(0);
		const int result = KORAStrCrypt("password", dest, sizeof dest);
		unsigned char bytes_out[4];
		const int bytes_result = KORAStrCryptBytes("abc", 3, bytes_out, sizeof bytes_out);
		ks::set_crypt_function(real);
		EXPECT_EQ(result, -1);
		EXPECT_EQ(bytes_result, -1);
		EXPECT_EQ(KLIBErrorGet(), 0x8000);
		EXPECT_EQ(std::string(dest, sizeof dest), std::string(sizeof dest, '\0'));  // no secret left
		EXPECT_TRUE(SyslogContains("crypt failed"));
	}
	// The real crypt works again afterwards.
	EXPECT_EQ(Scramble("password"), Scramble("password"));
}

}  // namespace
