// scramble_tables.hpp - the scrambler's process-wide rotor tables and their
// derivation from the DES form of crypt() on the built-in key, shared by the
// scrambling functions and their tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kora::scramble {

inline constexpr size_t kKeySize = 13;  // crypt text cut to 12 characters + NUL

// The three tables and the key text they were derived from (static storage).
struct Tables {
	uint8_t rotor[256];      // a permutation of the byte values
	uint8_t reflector[256];  // pairs every value with a different one
	uint8_t inverse[256];    // rotor^-1
	char key[kKeySize];      // the crypt text the tables came from
};

// The tables of the last derivation; all zero after a failed one.
extern Tables g_tables;

// The crypt() the key comes from: (key text, salt) -> DES text, NULL or a failure
// token. Replaceable so the refusal of a failing crypt can be tested; returns the
// previous function.
using CryptFunction = char *(*)(const char *, const char *);
CryptFunction set_crypt_function(CryptFunction fn) noexcept;

// True when text is a real DES crypt result: 13 characters of the crypt alphabet
// ("./0-9A-Za-z"). NULL, "*0", "*1" and every other failure token are not.
bool is_des_text(const char *text) noexcept;

// Clears the tables and rebuilds them from a crypt result. False, with the tables
// left cleared, when crypt_text is no DES text.
bool build_tables(const char *crypt_text) noexcept;

// build_tables over crypt(built-in key, built-in salt).
bool derive_tables() noexcept;

// Scrambles n bytes from in to out with the current tables (in == out allowed).
void run_rotors(const uint8_t *in, size_t n, uint8_t *out) noexcept;

}  // namespace kora::scramble
