// crypt_str_crypt.cpp - scrambles a short secret with the rotor tables (the
// user setter keeps the network-backup password recoverable this way); running
// it over its own output gives the secret back.
#include <syslog.h>

#include <cstring>

#include "core/export.hpp"
#include "core/status.hpp"
#include "kora/scramble.h"
#include "scramble/scramble_internal.hpp"
#include "scramble/scramble_tables.hpp"

namespace {

// The scrambler's messages name this source file and the function.
constexpr char kSourceName[] = "crypt_str_crypt";

// Clears dest, derives the tables and scrambles n bytes. A crypt that fails leaves
// dest cleared: KLIB_ERR_SYSTEM.
kora::Status scramble_into(const char *func, const void *src, size_t n, void *dest,
                           size_t size) {
	std::memset(dest, 0, size);
	if (!kora::scramble::derive_tables()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(kSourceName, func),
		              ": crypt failed, no key");
		return kora::Status::Fail(KLIB_ERR_SYSTEM);
	}
	kora::scramble::run_rotors(static_cast<const uint8_t *>(src), n,
	                           static_cast<uint8_t *>(dest));
	return kora::Status::Ok();
}

// The exported functions' last step: scrambles, recording a failure.
int scramble_or_record(const char *func, const void *src, size_t n, void *dest, size_t size) {
	if (kora::Status st = scramble_into(func, src, n, dest, size); !st.ok())
		return KORA_FAIL(st);
	return 0;
}

}  // namespace

kora::Status kora::scramble::str_crypt(const char *src, char *dest, size_t size) noexcept {
	const size_t n = std::strlen(src);
	if (size <= n) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(kSourceName, "KORAStrCrypt"),
		              ": iLen is not enough!!");
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	}
	return scramble_into("KORAStrCrypt", src, n, dest, size);
}

// Refuses NULL and a short buffer without recording a code, as it always has.
extern "C" KORA_EXPORT int KORAStrCrypt(const char *szSrc, char *szDest, size_t cbDest) {
	if (szSrc == nullptr || szDest == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(kSourceName, "KORAStrCrypt"),
		              ": wrong parameters");
		return -1;
	}
	kora::Status st = kora::scramble::str_crypt(szSrc, szDest, cbDest);
	if (st.code() == KLIB_ERR_BUFFER_TOO_SMALL)
		return -1;
	return st.ok() ? 0 : KORA_FAIL(st);
}

extern "C" KORA_EXPORT int KORAStrCryptBytes(const void *pSrc, size_t cbSrc, void *pDest,
                                             size_t cbDest) {
	if (pSrc == nullptr || pDest == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(kSourceName, "KORAStrCryptBytes"),
		              ": wrong parameters");
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	if (cbDest <= cbSrc) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(kSourceName, "KORAStrCryptBytes"),
		              ": iLen is not enough!!");
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL));
	}
	return scramble_or_record("KORAStrCryptBytes", pSrc, cbSrc, pDest, cbDest);
}
