// crypt_str_crypt.cpp - scrambles a short secret with the rotor tables (the
// user setter keeps the network-backup password recoverable this way); running
// it over its own output gives the secret back.
#include <syslog.h>

#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/scramble.h"
#include "scramble/scramble_tables.hpp"

namespace {

// The scrambler's messages name this source file and the function.
constexpr char kSourceName[] = "crypt_str_crypt";

#define SCRAMBLE_LOG(func, text) \
	syslog(LOG_ERR, "%s %s(%d): " text, kSourceName, (func), __LINE__)

// Clears dest, derives the tables and scrambles n bytes. A crypt that fails leaves
// dest cleared and fails with 0x8000.
int scramble_into(const char *func, const void *src, size_t n, void *dest, size_t size) {
	std::memset(dest, 0, size);
	if (!kora::scramble::derive_tables()) {
		SCRAMBLE_LOG(func, "crypt failed, no key");
		KORA_SET_ERROR(KLIB_ERR_SYSTEM);
		return -1;
	}
	kora::scramble::run_rotors(static_cast<const uint8_t *>(src), n,
	                           static_cast<uint8_t *>(dest));
	return 0;
}

}  // namespace

extern "C" KORA_EXPORT int KORAStrCrypt(const char *szSrc, char *szDest, size_t cbDest) {
	if (szSrc == nullptr || szDest == nullptr) {
		SCRAMBLE_LOG("KORAStrCrypt", "wrong parameters");
		return -1;
	}
	const size_t n = std::strlen(szSrc);
	if (cbDest <= n) {
		SCRAMBLE_LOG("KORAStrCrypt", "iLen is not enough!!");
		return -1;
	}
	return scramble_into("KORAStrCrypt", szSrc, n, szDest, cbDest);
}

extern "C" KORA_EXPORT int KORAStrCryptBytes(const void *pSrc, size_t cbSrc, void *pDest,
                                             size_t cbDest) {
	if (pSrc == nullptr || pDest == nullptr) {
		SCRAMBLE_LOG("KORAStrCryptBytes", "wrong parameters");
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	if (cbDest <= cbSrc) {
		SCRAMBLE_LOG("KORAStrCryptBytes", "iLen is not enough!!");
		KORA_SET_ERROR(KLIB_ERR_BUFFER_TOO_SMALL);
		return -1;
	}
	return scramble_into("KORAStrCryptBytes", pSrc, cbSrc, pDest, cbDest);
}
