// scramble_tables.cpp - derives the scrambler's rotor, reflector and inverse rotor
// from the DES crypt() of a built-in key, so the tables are never stored in the
// program, and refuses a crypt that fails instead of keying on its failure token.
#include <crypt.h>

#include <cstring>

#include "core/export.hpp"
#include "kora/scramble.h"
#include "scramble/scramble_tables.hpp"

namespace kora::scramble {

Tables g_tables;

namespace {

// The built-in key and salt (traditional DES form) and the derivation's constants.
// Changing any of them makes every stored scrambled secret unreadable.
constexpr char kKeyText[] = "K0raScr@m";
constexpr char kSalt[] = "k7";
constexpr uint32_t kInitialState = 0x2C5A61E7u;
constexpr uint32_t kMultiplier = 37u;
constexpr int32_t kModulus = 65521;  // below 65536

CryptFunction g_crypt = ::crypt;

bool is_crypt_char(char ch) noexcept {
	return ch == '.' || ch == '/' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
	       (ch >= 'a' && ch <= 'z');
}

// Pairs value i with a smaller unpaired value found from the rotor step's random
// bits. Values are paired from the top down, so an entry of 0 below i is unpaired.
void pair_reflector(int i, uint32_t r_bits) noexcept {
	uint8_t *refl = g_tables.reflector;
	if (i == 0 || refl[i] != 0)
		return;
	int k = static_cast<int>((r_bits >> 8) & 0xFFu) % i;
	while (refl[k] != 0)
		k = (k + 1) % i;
	refl[i] = static_cast<uint8_t>(k);
	refl[k] = static_cast<uint8_t>(i);
}

}  // namespace

CryptFunction set_crypt_function(CryptFunction fn) noexcept {
	CryptFunction previous = g_crypt;
	g_crypt = fn;
	return previous;
}

bool is_des_text(const char *text) noexcept {
	if (text == nullptr || std::strlen(text) != kKeySize)
		return false;
	for (size_t i = 0; i < kKeySize; ++i)
		if (!is_crypt_char(text[i]))
			return false;
	return true;
}

bool build_tables(const char *crypt_text) noexcept {
	std::memset(&g_tables, 0, sizeof g_tables);
	if (!is_des_text(crypt_text))
		return false;
	const char *key = g_tables.key;
	std::memcpy(g_tables.key, crypt_text, kKeySize - 1);  // 12 characters, then the NUL
	// Signed 32-bit state with wrap-around, kept unsigned so the wrap is defined.
	uint32_t state = kInitialState;
	for (uint32_t k = 0; k < kKeySize; ++k)
		state = state * static_cast<unsigned char>(key[k]) + k;
	for (int v = 0; v < 256; ++v)
		g_tables.rotor[v] = static_cast<uint8_t>(v);
	for (int i = 255; i >= 0; --i) {
		state = state * kMultiplier + static_cast<unsigned char>(key[(255 - i) % kKeySize]);
		const int32_t r = static_cast<int32_t>(state) % kModulus;  // truncated toward zero
		const int j = (r & 0xFF) % (i + 1);
		const uint8_t held = g_tables.rotor[i];
		g_tables.rotor[i] = g_tables.rotor[j];
		g_tables.rotor[j] = held;
		pair_reflector(i, static_cast<uint32_t>(r));
	}
	for (int v = 0; v < 256; ++v)
		g_tables.inverse[g_tables.rotor[v]] = static_cast<uint8_t>(v);
	return true;
}

bool derive_tables() noexcept { return build_tables(g_crypt(kKeyText, kSalt)); }

void run_rotors(const uint8_t *in, size_t n, uint8_t *out) noexcept {
	uint8_t c1 = 0, c2 = 0;  // the odometer: all sums are modulo 256
	for (size_t pos = 0; pos < n; ++pos) {
		const uint8_t a = g_tables.rotor[static_cast<uint8_t>(in[pos] + c1)];
		const uint8_t b = g_tables.reflector[static_cast<uint8_t>(a + c2)];
		const uint8_t c = g_tables.inverse[static_cast<uint8_t>(b - c2)];
		out[pos] = static_cast<uint8_t>(c - c1);
		if (++c1 == 0)
			++c2;
	}
}

}  // namespace kora::scramble

extern "C" KORA_EXPORT void KORAStrCryptInit(void) {
	kora::scramble::derive_tables();
}
