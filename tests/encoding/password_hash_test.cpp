// Tests of the file-sharing password hashes through the public calls: the
// published LM and NT vectors, the NT hash over passwords that fill MD4's blocks
// to their boundaries and beyond the 127-unit limit, characters above U+FFFF,
// invalid UTF-8, the LM hash's case and 14-byte rules, the code page setting, and
// the output buffer (size checks, zeros on failure).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "encoding/hex.hpp"
#include "encoding/md4_reference.hpp"
#include "kora/encoding.h"
#include "kora/error.h"
#include "support/appliance.hpp"

namespace {

using kora::test::Hex;
using kora::test::ReferenceMd4Hex;

constexpr char kSettings[] = "/etc/korainfo.conf";

// The hash as hexadecimal text; "-1/0xCODE" when the call failed.
using HashFunction = int (*)(const char *, unsigned char *, int);
std::string HashHex(HashFunction hash, const std::string &password) {
	unsigned char out[16];
	if (hash(password.c_str(), out, sizeof out) != 0) {
		char failure[16];
		std::snprintf(failure, sizeof failure, "-1/0x%04X", static_cast<unsigned>(KLIBErrorGet()));
		return failure;
	}
	return Hex(out, sizeof out);
}
std::string Nt(const std::string &password) { return HashHex(KORAEncodingSmbMD4Hash, password); }
std::string Lm(const std::string &password) { return HashHex(KORAEncodingSmbLMHash, password); }

// UTF-8 text of one code point.
std::string Utf8(char32_t c) {
	std::string text;
	if (c < 0x80) {
		text += static_cast<char>(c);
	} else if (c < 0x800) {
		text += static_cast<char>(0xC0 | c >> 6);
		text += static_cast<char>(0x80 | (c & 0x3F));
	} else if (c < 0x10000) {
		text += static_cast<char>(0xE0 | c >> 12);
		text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
		text += static_cast<char>(0x80 | (c & 0x3F));
	} else {
		text += static_cast<char>(0xF0 | c >> 18);
		text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
		text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
		text += static_cast<char>(0x80 | (c & 0x3F));
	}
	return text;
}

// The password whose UTF-16LE units are exactly `bytes` (an even number of ASCII
// bytes): MD4 test messages become NT hash vectors this way.
std::string PasswordOfUnits(const std::string &bytes) {
	std::string password;
	for (size_t i = 0; i + 1 < bytes.size(); i += 2)
		password += Utf8(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
	return password;
}

// UTF-16LE bytes of ASCII text.
std::string Utf16le(const std::string &ascii) {
	std::string bytes;
	for (char c : ascii) {
		bytes += c;
		bytes += '\0';
	}
	return bytes;
}

TEST(NtHash, PublishedVectors) {
	struct Case {
		std::string password;
		const char *hash;
	};
	const Case cases[] = {
	    {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
	    {"password", "8846F7EAEE8FB117AD06BDD830B7586C"},
	    // RFC 1320's messages as UTF-16 units: 7, 13, 31 and 40 units.
	    {PasswordOfUnits("message digest"), "D9130A8164549FE818874806E1C7014B"},
	    {PasswordOfUnits("abcdefghijklmnopqrstuvwxyz"), "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
	    {PasswordOfUnits("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
	     "043F8582F241DB351CE627E153E7F0E4"},
	    {PasswordOfUnits("1234567890123456789012345678901234567890123456789012345678901234567890"
	                     "1234567890"),
	     "E33B4DDC9C38F2199C3E7B164FCC0536"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Nt(c.password), c.hash) << c.password;
}

// 27 units end in one padded block, 28 need two; 32 fill a block exactly; 64 two
// blocks; 127 is the limit; 200 characters hash as their first 127.
TEST(NtHash, BlockBoundariesAndTheUnitLimit) {
	for (size_t units : {27, 28, 31, 32, 64, 127}) {
		std::string password;
		for (size_t i = 0; i < units; ++i)
			password += static_cast<char>('!' + i % 90);
		EXPECT_EQ(Nt(password), ReferenceMd4Hex(Utf16le(password))) << units << " units";
	}
	const std::string long_password(200, 'x');
	EXPECT_EQ(Nt(long_password), Nt(long_password.substr(0, 127)));
	EXPECT_EQ(Nt(long_password), ReferenceMd4Hex(Utf16le(long_password.substr(0, 127))));
}

// Characters above U+FFFF are hashed as surrogate pairs, not dropped with the rest.
TEST(NtHash, FourByteSequencesBecomeSurrogatePairs) {
	const std::string smiley = "\xF0\x9F\x98\x80";  // U+1F600
	const std::string units = Utf16le("abc") + std::string("\x3D\xD8\x00\xDE", 4) + Utf16le("def");
	EXPECT_EQ(Nt("abc" + smiley + "def"), ReferenceMd4Hex(units));
	EXPECT_NE(Nt("abc" + smiley + "def"), Nt("abc"));
	// A pair that would straddle the 127-unit limit is left out whole.
	const std::string filler(126, 'y');
	EXPECT_EQ(Nt(filler + smiley), Nt(filler));
	EXPECT_EQ(Nt(std::string(125, 'y') + smiley), ReferenceMd4Hex(Utf16le(std::string(125, 'y')) +
	                                                                 std::string("\x3D\xD8\x00\xDE", 4)));
}

// The whole password must decode; the failure names where, never the password.
TEST(NtHash, InvalidUtf8GetsNoHash) {
	struct Case {
		const char *name;
		std::string password;
		int decoded;  // units decoded before the bad byte
	};
	const Case cases[] = {
	    {"Latin-1 first byte", "\xE9t\xE9", 0},
	    {"stray continuation byte", "abc\x80" "def", 3},
	    {"missing continuation byte", "abc\xC3", 3},
	    {"cut three-byte sequence", "abc\xE2\x82", 3},
	    {"overlong slash", "\xC0\xAF", 0},
	    {"overlong three-byte form", "\xE0\x80\xAF", 0},
	    {"encoded surrogate", "\xED\xA0\x80", 0},
	    {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
	    {"five-byte lead", "\xF8\x88\x80\x80\x80", 0},
	    {"bad byte past 127 units", std::string(150, 'z') + "\xFF", 150},
	};
	for (const Case &c : cases) {
		unsigned char out[20];
		std::memset(out, 0xAA, sizeof out);
		kora::test::ClearSyslog();
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORAEncodingSmbMD4Hash(c.password.c_str(), out, sizeof out), -1) << c.name;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_SYSTEM) << c.name;
		EXPECT_EQ(Hex(out, sizeof out), std::string(32, '0') + "AAAAAAAA") << c.name;
		EXPECT_TRUE(kora::test::SyslogContains("Bad UTF-8 character after [" +
		                                       std::to_string(c.decoded) + "]-th character of string"))
		    << c.name;
		for (const std::string &message : kora::test::SyslogMessages())
			EXPECT_EQ(message.find(c.password), std::string::npos) << c.name;
	}
}

class LmHash : public testing::Test {
 protected:
	void SetUp() override { kora::test::WriteFile(kSettings, "codepage=\"enu\"\n"); }
};

TEST_F(LmHash, PublishedVectors) {
	EXPECT_EQ(Lm(""), "AAD3B435B51404EEAAD3B435B51404EE");
	EXPECT_EQ(Lm("password"), "E52CAC67419A9A224A3B108F3FA6CB6D");
}

TEST_F(LmHash, IgnoresCaseAndCountsFourteenBytes) {
	struct Case {
		const char *a;
		const char *b;
	};
	const Case same[] = {
	    {"password", "PassWord"},
	    {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été, ÉTÉ
	    {"abcdefghijklmn", "abcdefghijklmnopqrstuvwxyz"},
	};
	for (const Case &c : same)
		EXPECT_EQ(Lm(c.a), Lm(c.b)) << c.a << " / " << c.b;
	EXPECT_NE(Lm("abcdefghijklm"), Lm("abcdefghijklmn"));
	EXPECT_NE(Nt("password"), Nt("PassWord"));
}

TEST_F(LmHash, NeedsTheCodePageSetting) {
	// No setting, and a setting of a code no code page is known for: the code comes
	// from this call, whatever an earlier failure left (here 0: no code at all).
	for (const char *settings : {"hostname=\"nas\"\n", "codepage=\"xyz\"\n"}) {
		kora::test::WriteFile(kSettings, settings);
		unsigned char out[16];
		std::memset(out, 0xAA, sizeof out);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORAEncodingSmbLMHash("password", out, sizeof out), -1) << settings;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_FOUND) << settings;
		EXPECT_EQ(Hex(out, sizeof out), std::string(32, '0')) << settings;
		EXPECT_EQ(Nt("password"), "8846F7EAEE8FB117AD06BDD830B7586C") << settings;
	}
}

TEST_F(LmHash, RefusesWhatDoesNotFit) {
	EXPECT_EQ(Lm(std::string(128, 'a')), "-1/0x0100");
	EXPECT_EQ(Lm("\xFF"), "-1/0x8000");
}

TEST(PasswordHashes, OutputBufferChecks) {
	kora::test::WriteFile(kSettings, "codepage=\"enu\"\n");
	for (HashFunction hash : {KORAEncodingSmbLMHash, KORAEncodingSmbMD4Hash}) {
		unsigned char out[16] = {};
		for (int size : {0, 8, 15}) {
			EXPECT_EQ(hash("password", out, size), -1) << size;
			EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BUFFER_TOO_SMALL) << size;
		}
		EXPECT_EQ(hash(nullptr, out, 16), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
		EXPECT_EQ(hash("password", nullptr, 16), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
}

}  // namespace
