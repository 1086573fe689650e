/*
 * scramble.h - the reversible string scrambler for short secrets the appliance
 * must recover later (the network-backup password). It is no encryption: a
 * three-wheel rotor machine (rotor, reflector, inverse rotor, with two position
 * counters stepping like an odometer). The reflector pairs byte values, so
 * scrambling the scrambled bytes again gives the original bytes back.
 *
 * The tables are derived at every call from the DES form of crypt() on a fixed key
 * and salt built into the library; a crypt that fails (NULL, or a failure token
 * such as "*0") fails the call instead of being taken as a key.
 *
 * Scrambled bytes may contain NUL. Their length is always the length of what was
 * scrambled (for KORAStrCrypt: strlen of the source), never strlen of the output.
 * To keep them recoverable, encode exactly that many bytes (KLIBBase64EncodeBytes
 * of kora/str.h) and, to read them back, decode them (Base64DecodeOneLine gives the
 * byte count) and pass that count to KORAStrCryptBytes.
 *
 * The tables are process-wide and rebuilt by every call: not thread-safe.
 */
#ifndef KORA_SCRAMBLE_H
#define KORA_SCRAMBLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Scrambles the bytes of szSrc up to its first NUL (n = strlen(szSrc)) into
 * szDest: exactly n bytes are written, which may include NUL bytes, and the rest of
 * the cbDest bytes is cleared, so at least one NUL follows. The output's length is n.
 * Returns 0. -1 for a NULL szSrc or szDest ("wrong parameters" in syslog) or a
 * cbDest not greater than n ("iLen is not enough!!"), without touching szDest and
 * without an error code; -1 with 0x8000 when the key cannot be derived (crypt
 * fails), szDest then cleared.
 */
int KORAStrCrypt(const char *szSrc, char *szDest, size_t cbDest);

/*
 * As KORAStrCrypt for exactly cbSrc bytes at pSrc, NUL bytes included: the way
 * back for scrambled bytes that hold a NUL. Writes cbSrc bytes to pDest and clears
 * the rest of its cbDest bytes. Returns 0. -1 with 0x0D00 for a NULL pointer and
 * with 0x0100 for a cbDest not greater than cbSrc (pDest not touched either way);
 * -1 with 0x8000 when the key cannot be derived (pDest then cleared).
 */
int KORAStrCryptBytes(const void *pSrc, size_t cbSrc, void *pDest, size_t cbDest);

/*
 * Rebuilds the three process-wide tables from the fixed key. When crypt fails the
 * tables are left cleared (all zero) and the next KORAStrCrypt fails.
 */
void KORAStrCryptInit(void);

#ifdef __cplusplus
}
#endif
#endif /* KORA_SCRAMBLE_H */
