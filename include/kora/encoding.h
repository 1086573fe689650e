/*
 * encoding.h - the file-sharing service's password hashes: the LAN Manager (LM)
 * hash and the NT hash of a UTF-8 password, each 16 raw bytes.
 *
 * The user database writes both as 32 upper-case hexadecimal digits into the
 * file-sharing password file. The LM hash is DES (FIPS 46) of the constant
 * "KGS!@#$%" under the upper-cased password in the clients' code page (the Windows
 * code page of the "codepage" setting in /etc/korainfo.conf), cut or zero-padded to
 * 14 bytes; the NT hash is MD4 (RFC 1320) of the password as UTF-16 little-endian
 * code units, at most 127 of them.
 *
 * Both functions zero the 16 output bytes before computing, so a failure leaves
 * zeros, never stale bytes, in a buffer of 16 bytes or more. They keep no state
 * between calls.
 *
 * Failures return -1 and leave a code in the library error state (kora/error.h).
 */
#ifndef KORA_ENCODING_H
#define KORA_ENCODING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of each hash in bytes. */
#define KORA_SMB_HASH_SIZE 16

/*
 * The LM hash of szPassword into pbHash (cbHash >= 16 bytes). Only the first 14
 * bytes of the upper-cased, converted password count, so the hash ignores letter
 * case. Returns 0; -1 with 0x0D00 (NULL argument), 0x0100 (cbHash < 16, or the
 * upper-cased or converted password does not fit in 127 bytes), the upper-caser's
 * code (0x8000 for invalid UTF-8), the settings reader's code when "codepage" is
 * missing or unusable, or the converter's code (0x8000 also when a non-empty
 * password converts to nothing); 0x4000 when the code page lacks a character of the
 * password (its substitution character would make all such passwords hash alike).
 */
int KORAEncodingSmbLMHash(const char *szPassword, unsigned char *pbHash, int cbHash);

/*
 * The NT hash of szPassword into pbHash (cbHash >= 16 bytes). The whole password is
 * decoded as UTF-8: characters above U+FFFF become surrogate pairs; only the first
 * 127 UTF-16 units are hashed (a pair that would straddle the limit is left out).
 * Returns 0; -1 with 0x0D00 (NULL argument), 0x0100 (cbHash < 16), or 0x8000 when
 * the password is not valid UTF-8 anywhere in it (a stray or missing continuation
 * byte, an overlong form, an encoded surrogate, a value above U+10FFFF), logged as
 * "%s:%d Bad UTF-8 character after [%d]-th character of string" (the password
 * itself is never logged); such a password gets no hash.
 */
int KORAEncodingSmbMD4Hash(const char *szPassword, unsigned char *pbHash, int cbHash);

#ifdef __cplusplus
}
#endif
#endif /* KORA_ENCODING_H */
