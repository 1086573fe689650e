/*
 * str.h - the library's small text tools: a reallocation wrapper, joining strings
 * with a separator, splitting strings into a string list (with and without empty
 * tokens, and into a key and a value at the first "="), trimming blanks and one
 * pair of enclosing double quotes, replacing a substring, escaping colons for
 * colon-separated records, and Base64 of one line.
 *
 * All functions work on NUL-terminated byte strings; lengths are byte counts. The
 * blank characters, wherever the library trims text, are TAB, LF, CR and SPACE and
 * no others (not VT, FF or any non-ASCII byte).
 *
 * Failures return -1 (NULL for pointer results) and leave a code in the library
 * error state (kora/error.h): 0x0D00 a bad argument, 0x0200 out of memory, 0x0100
 * a result that does not fit the caller's buffer. Exceptions are stated per
 * function. Splitting functions add to a caller-owned string list (kora/list.h)
 * passed by the address of the caller's list pointer, because adding may move it.
 */
#ifndef KORA_STR_H
#define KORA_STR_H

#include <stddef.h>

#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the one-line Base64 encoder's static buffer, NUL included. */
#define KLIB_BASE64_ONE_LINE_SIZE   2048
/* Most input bytes SzBase64EncodeOneLine takes: 511 groups = 2044 characters + NUL. */
#define KLIB_BASE64_ONE_LINE_MAX_IN 1533
/* Characters of the Base64 text of cb bytes, without the terminating NUL. */
#define KLIB_BASE64_TEXT_LEN(cb)    ((((size_t)(cb) + 2) / 3) * 4)

/*
 * Size 0: frees pBlock (NULL allowed) and returns NULL. Otherwise allocates a new
 * block of cbSize bytes (pBlock NULL) or resizes pBlock. When the allocation
 * fails, pBlock is FREED and NULL is returned, so `p = KLIBMemRealloc(p, n)` never
 * leaks. The caller frees the result with free(). Sets no error code.
 */
void *KLIBMemRealloc(void *pBlock, size_t cbSize);

/*
 * Joins the non-NULL items of rgszItem[0 .. cItem-1] with szSep between them into
 * the heap buffer *pszBuf of *pcbBuf bytes. With *pszBuf NULL a buffer of the exact
 * size is allocated; a smaller one is grown (KLIBMemRealloc: on failure the old
 * buffer is freed and *pszBuf becomes NULL); *pcbBuf receives the new size. The
 * caller owns and frees the buffer. pcbBuf must always be valid.
 * Returns 0. -1 with 0x0D00 for a NULL array, separator or pszBuf, cItem below 1,
 * a buffer with a size below 1, or items that are all NULL or all empty with an
 * empty separator ("The input array is empty!!"); -1 with 0x0200 out of memory.
 */
int KLIBStrJoin(const char *const *rgszItem, int cItem, const char *szSep,
                char **pszBuf, int *pcbBuf);

/*
 * Splits a copy of szText at any byte of szDelim, skipping empty tokens (runs of
 * delimiters and delimiters at either end give nothing), and pushes each token
 * onto *ppList. Returns the number of tokens pushed (0 for an empty or
 * all-delimiter text); -1 with 0x0D00 for a NULL argument or list, 0x0200 when the
 * copy cannot be made, or the push's own code when a push fails (the tokens pushed
 * before stay).
 */
int KLIBStrTok(const char *szText, const char *szDelim, PKLIBSZLIST *ppList);

/*
 * As KLIBStrTok, but every token is pushed, empty ones included: "a::b" at ":"
 * gives "a", "", "b"; an empty text gives one empty token.
 */
int KLIBStrSep(const char *szText, const char *szDelim, PKLIBSZLIST *ppList);

/*
 * Splits szLine at its first "=" into a key and a value, each trimmed with
 * KLIBStrTrimSpace, and pushes key then value onto *ppList (the value may hold "="
 * and may be empty). Returns 0. -1 with 0x0D00 for a NULL argument, a line without
 * "=" or an empty key (nothing pushed); 0x0200 when the copy cannot be made; a
 * push's own code when a push fails (the caller then discards the list).
 */
int KLIBStrSepPair(const char *szLine, PKLIBSZLIST *ppList);

/*
 * Trims szSrc: leading and trailing blanks, then one pair of enclosing double
 * quotes when the rest is at least 2 bytes long and begins and ends with one (the
 * text inside is not trimmed again). The result goes to szDest, which must have
 * room for strlen(szSrc) + 1 bytes, or, for szDest NULL or equal to szSrc, to the
 * start of szSrc. Returns the result's length. -1 with 0x0D00 for a NULL szSrc or a
 * szDest that lies inside the source string after its first byte.
 */
int KLIBStrTrimSpace(char *szSrc, char *szDest);

/*
 * Replaces the first occurrence of szOld in szText (byte-wise; an empty szOld
 * inserts szNew at the front) by szNew. The result goes to szOut, of cbSize bytes,
 * or, for szOut NULL or equal to szText, to szText itself, whose buffer then has
 * cbSize bytes. Returns 1 replaced, 0 when szOld does not occur (nothing written,
 * no code). -1 with 0x0D00 for a NULL szText, szOld or szNew; -1 with 0x0100 when
 * strlen(szText) - strlen(szOld) + strlen(szNew) + 1 exceeds cbSize; that check
 * comes first, so it fails also when szOld does not occur. szOut must not overlap
 * szText unless it is szText.
 */
int KLIBStrReplace(char *szText, const char *szOld, const char *szNew, char *szOut,
                   size_t cbSize);

/*
 * Copies szSrc to szDest (cbDest bytes), writing ":" as ";," and ";" as ";;", so
 * the result holds no ":" and can stand in a colon-separated record. Returns the
 * encoded length. -1 with 0x0D00 for a NULL or identical pointer; -1 with 0x0100
 * when the encoded text and its NUL need more than cbDest bytes (szDest is then
 * not written). A buffer of 2 * strlen(szSrc) + 1 bytes always suffices.
 */
int KLIBStrEncodeColon(const char *szSrc, char *szDest, size_t cbDest);

/*
 * Undoes KLIBStrEncodeColon: ";," becomes ":" and ";;" becomes ";"; a ";"
 * followed by any other byte or by the end ends the output there. Returns the
 * decoded length (the output is NUL-terminated). -1 with 0x0D00 for a NULL or
 * identical pointer; -1 with 0x0100 when strlen(szSrc) is not smaller than cbDest.
 */
int KLIBStrDecodeColon(const char *szSrc, char *szDest, size_t cbDest);

/*
 * The Base64 text (standard alphabet, "=" padding, one line, NUL-terminated) of
 * the cbData bytes at pData, in a static 2048-byte buffer that the next call
 * clears and refills: the caller copies it and never frees it; not thread-safe.
 * Encoding stops at the end of the input or where a three-byte group would begin
 * with a NUL byte (so a text passed with its NUL ends there; a NUL inside a group is
 * encoded as data). An empty input gives "".
 * NULL for a NULL pData, a negative cbData, or more than 1533 bytes (whose text
 * would not fit the buffer); no error code is set. For byte strings that may hold
 * NUL bytes use KLIBBase64EncodeBytes.
 */
const char *SzBase64EncodeOneLine(const void *pData, int cbData);

/*
 * The Base64 text of exactly cbData bytes at pData (NUL bytes included, no stop)
 * into szOut of cbOut bytes, NUL-terminated. Needs KLIB_BASE64_TEXT_LEN(cbData) + 1
 * bytes. Returns the text's length. -1 with 0x0D00 for a NULL pointer; -1 with
 * 0x0100 when the text and its NUL do not fit (szOut is then not written).
 */
int KLIBBase64EncodeBytes(const void *pData, size_t cbData, char *szOut, size_t cbOut);

/*
 * Decodes cchText characters of Base64 text at szText into pOut. *pcbOut is in and
 * out: on entry the capacity of pOut, on return the number of bytes written (at
 * most the capacity). Bytes beyond the capacity are not written, but decoding and
 * checking go on, so the result still tells whether the whole text was valid.
 * Returns 1 when the whole text was valid Base64 and consumed, otherwise 0: an
 * invalid character (line breaks and blanks included), padding anywhere but at the
 * end of the text, a NULL argument or a negative length, or one to three
 * characters left over; the bytes decoded before the stop stay written. No NUL is
 * written after the bytes. Sets no error code.
 */
int Base64DecodeOneLine(const char *szText, int cchText, void *pOut, int *pcbOut);

#ifdef __cplusplus
}
#endif
#endif /* KORA_STR_H */
