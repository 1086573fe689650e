// encoding_smb_md4_hash.cpp - KORAEncodingSmbMD4Hash: the NT hash, MD4 of the
// password's first 127 UTF-16 little-endian code units.
//
// The password is decoded strictly and as a whole: a hash of only the part before
// an undecodable byte would let "abc" stand for "abc\xF0\x9F\x98\x80def" (or the empty
// password for one that starts with a Latin-1 byte), so such input gets no hash.
#include <string.h>

#include <cstdint>

#include "core/export.hpp"
#include "core/status.hpp"
#include "encoding/encoding_internal.hpp"
#include "encoding/hash_output.hpp"
#include "encoding/smb_md4.hpp"
#include "kora/encoding.h"

namespace {

using kora::Status;

// The NT hash covers at most this many UTF-16 units.
constexpr int kMaxUnits = 127;

// Decodes one character of well-formed UTF-8 (RFC 3629) at p: its length in bytes,
// or 0 when the bytes there are not one (the terminating NUL ends a short sequence).
size_t decode_utf8(const unsigned char *p, char32_t *code_point) noexcept {
	const unsigned char lead = p[0];
	if (lead < 0x80) {
		*code_point = lead;
		return 1;
	}
	size_t trail;
	char32_t value, smallest;
	if (lead >= 0xC2 && lead < 0xE0) {
		trail = 1, value = lead & 0x1F, smallest = 0x80;
	} else if (lead >= 0xE0 && lead < 0xF0) {
		trail = 2, value = lead & 0x0F, smallest = 0x800;
	} else if (lead >= 0xF0 && lead < 0xF5) {
		trail = 3, value = lead & 0x07, smallest = 0x10000;
	} else {
		return 0;  // a continuation byte, an overlong two-byte lead, or beyond U+10FFFF
	}
	for (size_t i = 1; i <= trail; ++i) {
		if ((p[i] & 0xC0) != 0x80)
			return 0;
		value = value << 6 | (p[i] & 0x3F);
	}
	if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
		return 0;  // overlong, an encoded surrogate, or out of range
	*code_point = value;
	return trail + 1;
}

// Stores one character's units (one, or a surrogate pair above U+FFFF) at `units`
// when they fit in the kMaxUnits; false when they do not.
bool store_units(char32_t c, uint8_t (&bytes)[2 * kMaxUnits], int *units) noexcept {
	char16_t pair[2] = {static_cast<char16_t>(c), 0};
	int needed = 1;
	if (c >= 0x10000) {
		pair[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
		pair[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
		needed = 2;
	}
	if (*units + needed > kMaxUnits)
		return false;
	for (int i = 0; i < needed; ++i, ++*units) {
		bytes[2 * *units] = static_cast<uint8_t>(pair[i]);
		bytes[2 * *units + 1] = static_cast<uint8_t>(pair[i] >> 8);
	}
	return true;
}

// The password's UTF-16 units, little endian: its first characters up to kMaxUnits
// units (the first that does not fit ends the hashed part); the rest of the password
// is still checked. KLIB_ERR_SYSTEM at the first undecodable byte.
Status password_units(const char *password, uint8_t (&bytes)[2 * kMaxUnits], int *count) noexcept {
	int units = 0, decoded = 0;
	bool full = false;
	for (auto p = reinterpret_cast<const unsigned char *>(password); *p != '\0';) {
		char32_t c;
		const size_t length = decode_utf8(p, &c);
		if (length == 0) {
			KORA_LOG_ERR("Bad UTF-8 character after [%d]-th character of string", decoded);
			return Status::Fail(KLIB_ERR_SYSTEM, EILSEQ);
		}
		p += length;
		decoded += c < 0x10000 ? 1 : 2;
		full = full || !store_units(c, bytes, &units);
	}
	*count = units;
	return Status::Ok();
}

Status nt_hash(const char *password, unsigned char *hash) noexcept {
	uint8_t bytes[2 * kMaxUnits];
	int units = 0;
	Status status = password_units(password, bytes, &units);
	if (status.ok())
		kora::encoding::SmbMD4IDigest(bytes, 2 * static_cast<size_t>(units), hash);
	explicit_bzero(bytes, sizeof bytes);
	return status;
}

}  // namespace

Status kora::encoding::smb_md4_hash(const char *password, unsigned char *hash, int size) noexcept {
	Status status = prepare_output(password, hash, size);
	return status.ok() ? nt_hash(password, hash) : status;
}

extern "C" KORA_EXPORT int KORAEncodingSmbMD4Hash(const char *szPassword, unsigned char *pbHash,
                                                  int cbHash) {
	Status status = kora::encoding::smb_md4_hash(szPassword, pbHash, cbHash);
	return status.ok() ? 0 : KORA_FAIL(status);
}
