// Tests of the scrambler's table derivation: what counts as a DES crypt text, the
// tables' properties, and that a failed derivation leaves nothing to key on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "kora/scramble.h"
#include "scramble/scramble_tables.hpp"

namespace ks = kora::scramble;

namespace {

// Checks how the scrambler derives its tables from a DES crypt text. ExpectSoundTables requires
// the rotor to be a permutation, the inverse to undo it, and the reflector to swap values in pairs
// with no value mapping to itself. TablesAreClear requires every byte of g_tables to be zero. The
// refusal test builds good tables before each refused input, so a failed build must wipe them.
void ExpectSoundTables() {
	std::set<int> rotor_values;
	for (int v = 0; v < 256; ++v) {
		SCOPED_TRACE(testing::Message() << "value " << v);
		rotor_values.insert(ks::g_tables.rotor[v]);
		EXPECT_NE(ks::g_tables.reflector[v], v);
		EXPECT_EQ(ks::g_tables.reflector[ks::g_tables.reflector[v]], v);
		EXPECT_EQ(ks::g_tables.inverse[ks::g_tables.rotor[v]], v);
	}
	EXPECT_EQ(rotor_values.size(), 256u);  // a permutation
}

// Reads g_tables as raw bytes, so the key buffer and any padding must also be zero.
bool TablesAreClear() {
	const auto *bytes = reinterpret_cast<const unsigned char *>(&ks::g_tables);
	for (size_t i = 0; i < sizeof ks::g_tables; ++i)
		if (bytes[i] != 0)
			return false;
	return true;
}

TEST(ScrambleTables, TheBuiltInKeyGivesSoundTables) {
	KORAStrCryptInit();
	ExpectSoundTables();
	// The key buffer holds the crypt text cut to 12 characters.
	EXPECT_EQ(std::strlen(ks::g_tables.key), 12u);
	// Appending "x" brings the 12 stored characters back to 13, a length is_des_text accepts.
	EXPECT_TRUE(ks::is_des_text((std::string(ks::g_tables.key) + "x").c_str()));
}

TEST(ScrambleTables, EveryDesTextGivesSoundTablesAndTheKeyMatters) {
	const char *const texts[] = {"k7JxotQZW1OQ2", "abcdefghijklm", "./0123456789A", "zzzzzzzzzzzzz",
	                             "............/"};
	std::set<std::string> rotors;
	for (const char *text : texts) {
		SCOPED_TRACE(text);
		ASSERT_TRUE(ks::build_tables(text));
		ExpectSoundTables();
		// Five texts giving five different 256-byte rotors shows that the key changes the tables.
		rotors.insert(std::string(reinterpret_cast<const char *>(ks::g_tables.rotor), 256));
	}
	EXPECT_EQ(rotors.size(), std::size(texts));
}

TEST(ScrambleTables, CryptFailureTokensAreNoKey) {
	const char *const refused[] = {nullptr,          "*0",
	                               "*1",             "",
	                               "k7JxotQZW1OQ",   "k7JxotQZW1OQ2x",
	                               "*7JxotQZW1OQ2",  "k7Jxot QZW1OQ",
	                               "$1$salt$hash12", "k7JxotQZW1OQ\xc3"};
	for (const char *text : refused) {
		SCOPED_TRACE(text ? text : "NULL");
		// Building good tables first means a clear result afterwards proves the refused build
		// erased them.
		ASSERT_TRUE(ks::build_tables("k7JxotQZW1OQ2"));
		EXPECT_FALSE(ks::is_des_text(text));
		EXPECT_FALSE(ks::build_tables(text));
		EXPECT_TRUE(TablesAreClear());
	}
}

}  // namespace
