/*
 * hash.h - the string hash: string keys (compared byte for byte) to string values.
 *
 * The in-memory form of a settings file or section: the settings readers fill one,
 * the writers take their changes from one and write sections out of one. The whole
 * table - slots, keys and values - lives in ONE heap block that the caller owns and
 * frees with KLIBSzHashFree. Functions that may move it take the address of the
 * caller's pointer and store the new block there.
 *
 * Open addressing with linear probing: a key starts at the slot given by the sum of
 * its little-endian 32-bit words modulo the slot count. A removed key leaves a
 * deleted slot (key NULL, value kept) so probe runs go on past it. A table starts
 * with 31 slots; when fewer than a quarter of its slots are free (deleted slots
 * count as free) it is rebuilt with 4n - 5 slots (31, 119, 471, 1879 ...).
 * Pairs come out (enumeration, writing) in SLOT order, not in insertion order.
 *
 * Values handed out point into the block and stay valid until the next call that
 * may move the block (a set) or reset the string area (a clear).
 *
 * Failures: 0x0200 out of memory or a size that would not fit in the table's 32-bit
 * fields; 0x0D00 a bad line format; 0x0B00 a failed write. NULL arguments give the
 * neutral result of each function and record nothing unless it says otherwise.
 */
#ifndef KORA_HASH_H
#define KORA_HASH_H

#include <stdio.h>

#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot count of a table made by KLIBSzHashAlloc. */
#define KLIB_SZHASH_INIT_SLOTS  31
/* Smallest string area KLIBSzHashAlloc gives. */
#define KLIB_SZHASH_MIN_AREA    512

/*
 * One slot. Never used: both NULL. Live: both set. Deleted: szKey NULL, szValue
 * still pointing at the old value.
 */
typedef struct _tag_KLIBSZHASHSLOT_ {
	char *szKey;
	char *szValue;
} KLIBSZHASHSLOT;

/*
 * The table block: this header, nSlot slots (rgSlot), then the string area of
 * cbArea bytes, where keys and values are appended with their NULs.
 */
/* The slot array is a C99 flexible array member; C++ compilers accept it as an
 * extension, which -pedantic would report in every C++ file that includes this. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
typedef struct _tag_KLIBSZHASH_ {
	int cbArea;               /* size of the string area in bytes */
	int cbFree;               /* bytes of the string area not yet used */
	int nSlot;                /* number of slots */
	int nItem;                /* number of live keys */
	char *pszNext;            /* next free byte of the string area */
	KLIBSZHASHSLOT rgSlot[];  /* nSlot slots */
} KLIBSZHASH, *PKLIBSZHASH;
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/*
 * A new table with 31 slots and a string area of cbArea bytes, raised to 512 when
 * smaller (negative too). Freed with KLIBSzHashFree. NULL with 0x0200.
 */
PKLIBSZHASH KLIBSzHashAlloc(int cbArea);

/*
 * A new zero-filled table of exactly nSlot slots and cbArea area bytes. NULL with
 * 0x0200 when memory runs out or the block size would not fit; NULL with 0x0D00 for
 * a negative nSlot or cbArea.
 */
PKLIBSZHASH KLIBSzHashAllocator(int nSlot, int cbArea);

/* Frees the table's block; NULL is allowed. */
void KLIBSzHashFree(PKLIBSZHASH pHash);

/*
 * The value stored for szKey (pointing into the block). NULL when the key is absent
 * or an argument is NULL (no code).
 */
const char *SzKLIBSzHashGetValue(const KLIBSZHASH *pHash, const char *szKey);

/*
 * Stores a copy of the pair: adds the key or replaces its value (in place when the
 * new value is not longer). The value may be "". Returns the key's slot index after
 * the call. May rebuild the table into a new block, stored in *ppHash; the old block
 * is freed only after the new one is complete.
 * -1 without a code for a NULL ppHash, *ppHash, key or value; -1 with 0x0200 when
 * memory runs out (*ppHash and the table stay as they were).
 */
int KLIBSzHashSetValue(PKLIBSZHASH *ppHash, const char *szKey, const char *szValue);

/*
 * Removes szKey and returns its value (the bytes stay in the area until a clear or
 * rebuild). NULL when absent or for a NULL argument (no code).
 */
const char *SzKLIBSzHashRemoveKey(PKLIBSZHASH pHash, const char *szKey);

/*
 * The number of live keys. With ppList (the address of the caller's list pointer,
 * see KLIBSzListPush), each live key is pushed onto the list in slot order; the
 * list may move. Returns 0 at once when the table is empty. -1 for a NULL table or
 * when a push fails (the push's code stays).
 */
int KLIBSzHashEnumKey(const KLIBSZHASH *pHash, PKLIBSZLIST *ppList);

/*
 * Writes a settings section to fp: with szSection the header "[%s]\n", then, with
 * pHash, one line per live pair in slot order, formatted with szFormat (NULL:
 * "%s=%s\n"; it must hold "%s", then "=", then "%s", then a newline, in that order)
 * with the key and the value. Returns 0, or -1 with 0x0D00 for a NULL fp or a bad
 * format (nothing written) or 0x0B00 when a write fails (lines written stay).
 */
int KLIBSzHashHash2File(FILE *fp, const char *szSection, const KLIBSZHASH *pHash,
                        const char *szFormat);

/*
 * Empties the table: live slots become deleted slots, the string area is reset,
 * nItem is 0; the slot count and the area size stay. Returns the same table; NULL
 * for NULL.
 */
PKLIBSZHASH KLIBSzHashClear(PKLIBSZHASH pHash);

#ifdef __cplusplus
}
#endif
#endif /* KORA_HASH_H */
