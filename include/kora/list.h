/*
 * list.h - the string list: names of users, groups and shares, lines of a settings
 * section, keys, addresses.
 *
 * A list, strings included, lives in ONE heap block that the caller owns and frees
 * with KLIBSzListFree. The item pointers grow upward behind the header, the strings
 * are packed downward from the end of the block, and the block doubles when it runs
 * short. Every operation that may grow the list takes the address of the caller's
 * list pointer and stores the new block there at once; pointers handed out (by get
 * and remove) stay valid until the list moves (insert, push, set, merge), is
 * cleared or is freed.
 *
 * A list is unsorted (mode 0), sorted in byte order (mode 1, strcmp) or sorted by the
 * case-insensitive UTF-8 comparison (mode 0x10, KLIBUnicodeUTF8StrCaseCmp of
 * kora/unicode.h). Sorted lists insert and search by binary search.
 *
 * An item that points at the block's last byte (szEmpty) is a filler item: it reads
 * as an empty string and is skipped by the searches of unsorted lists, by
 * compaction and by merging. Inserting past the end fills the gap with them.
 *
 * Failures leave a code in the library error state (kora/error.h): 0x0D00 a bad
 * argument, 0x0200 out of memory or a size that would not fit in the block's
 * 32-bit size fields, 0x4000 a corrupt database image.
 */
#ifndef KORA_LIST_H
#define KORA_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sort modes (iSortType). */
#define KLIB_SZLIST_UNSORTED   0x0  /* insertion order */
#define KLIB_SZLIST_SORT_BYTE  0x1  /* byte order (strcmp) */
#define KLIB_SZLIST_SORT_CASE  0x10 /* case-insensitive UTF-8 order */

/* Flags of PslKLIBSzListOr. */
#define KLIB_SZLIST_OR_MERGE   0x0    /* merge into the caller's list */
#define KLIB_SZLIST_OR_NEW     0x1000 /* build a new list */

/* Smallest block a list is given. */
#define KLIB_SZLIST_MIN_ALLOC  512

/*
 * The list block. The header is followed directly by nItem item pointers
 * (rgszItem), the free gap of cbFree bytes, and the string pool from pszTop to the
 * block's last byte (szEmpty, always NUL). The header size is
 * offsetof(KLIBSZLIST, rgszItem) (sizeof(KLIBSZLIST) in C).
 */
/* The item array is a C99 flexible array member; C++ compilers accept it as an
 * extension, which -pedantic would report in every C++ file that includes this. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
typedef struct _tag_KLIBSZLIST_ {
	int cbAlloc;       /* size of the whole block in bytes */
	int nItem;         /* number of items */
	int cbFree;        /* bytes free between the item array's end and pszTop */
	int iSortType;     /* 0, 1 or 0x10 (KLIB_SZLIST_*) */
	char *pszTop;      /* lowest byte of the string pool (block end when empty) */
	char *szEmpty;     /* the block's last byte: the shared empty string */
	char *rgszItem[];  /* nItem item pointers */
} KLIBSZLIST, *PKLIBSZLIST;
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/*
 * A new, empty, unsorted list of cbAlloc bytes, raised to 512 when smaller
 * (negative too). The caller frees it with KLIBSzListFree. NULL with 0x0200.
 */
PKLIBSZLIST PslKLIBSzListAlloc(int cbAlloc);

/* Frees the list's block; NULL is allowed. */
void KLIBSzListFree(PKLIBSZLIST pList);

/*
 * The string of item idx (the shared empty string for a filler item), pointing
 * into the block. NULL with 0x0D00 for a NULL list or idx outside 0 to nItem - 1.
 */
const char *SzKLIBSzListGet(const KLIBSZLIST *pList, int idx);

/*
 * Sorts the list and records the mode. Mode 1 (bit 0x1) sorts by byte order, mode
 * 0x10 by the case-insensitive comparison; both drop the filler items first. A
 * list already sorted in the requested order is left as it is; one sorted in the
 * other order is sorted again. Mode 0 only marks the list unsorted (nothing
 * moves). A NULL list is ignored. No result; a string the case-insensitive
 * comparison cannot read (invalid UTF-8) sorts after the others.
 */
void KLIBSzListSort(PKLIBSZLIST pList, int iMode);

/*
 * Copies szString into the list at idx and returns the index it was stored at.
 * Unsorted list: below nItem the items from idx on move up; at or past the end,
 * the places between are filled with filler items. Sorted list: idx is ignored and
 * the string goes to its sorted place (in front of an equal item the binary search
 * meets). May move the list: *ppList receives each new block at once.
 * -1 with 0x0D00 for a NULL address, list or string or a negative idx; -1 with
 * 0x0200 when the list cannot grow (*ppList still holds a valid, unchanged list).
 */
int KLIBSzListInsert(PKLIBSZLIST *ppList, int idx, const char *szString);

/* KLIBSzListInsert at index nItem (the end, or the sorted place). */
int KLIBSzListPush(PKLIBSZLIST *ppList, const char *szString);

/* KLIBSzListInsert at index 0 (the front, or the sorted place). */
int KLIBSzListInsertFirst(PKLIBSZLIST *ppList, const char *szString);

/*
 * Removes item idx, moving the following items down, and returns its string (the
 * bytes stay in the pool until the list grows or is cleared). NULL with 0x0D00 for
 * a NULL or empty list or idx outside 0 to nItem - 1.
 */
const char *SzKLIBSzListRemove(PKLIBSZLIST pList, int idx);

/* SzKLIBSzListRemove of the last item; NULL with 0x0D00 for a NULL list. */
const char *SzKLIBSzListRemoveLast(PKLIBSZLIST pList);

/* SzKLIBSzListRemove of item 0; NULL with 0x0D00 for a NULL list. */
const char *SzKLIBSzListRemoveFirst(PKLIBSZLIST pList);

/*
 * Replaces the string of item idx by a copy of szString: in place when it is not
 * longer, else in new pool bytes (the list may grow and move; *ppList receives each
 * new block). A sorted list is sorted again. Returns the item's index after the
 * call (for a sorted list the index KLIBSzListFind / KLIBSzListCaseFind gives).
 * -1 with 0x0D00 for a NULL argument or idx outside 0 to nItem - 1; -1 with 0x0200
 * when the list cannot grow.
 */
int KLIBSzListSet(PKLIBSZLIST *ppList, int idx, const char *szString);

/*
 * Index of an item equal to szString by strcmp: binary search in a mode-1 list, a
 * scan skipping filler items in an unsorted list. -1 when there is none (no code).
 * -1 with 0x0D00 for a NULL argument or a list in mode 0x10.
 */
int KLIBSzListFind(const KLIBSZLIST *pList, const char *szString);

/*
 * Index of an item equal to szString by the case-insensitive UTF-8 comparison:
 * binary search in a mode-0x10 list, a scan skipping filler items in an unsorted
 * list (an unreadable string counts as unequal). -1 when there is none. -1 with
 * 0x0D00 for a NULL argument or a list in mode 1.
 */
int KLIBSzListCaseFind(const KLIBSZLIST *pList, const char *szString);

/*
 * The union of *ppList and pOther (filler items are never carried over).
 * iFlags 0: merges pOther into *ppList (compacted first; *ppList receives each new
 * block) and returns it. iFlags KLIB_SZLIST_OR_NEW: returns a new list that the
 * caller frees; *ppList is only read. Which items are taken and in which order
 * depends on the two lists' modes ("contains" searches in byte order unless said):
 *   both unsorted: merge appends each other item the list lacks at that moment
 *     (repeats once); new = the list's items, then each other item the list
 *     lacked at the call (repeats all). Result unsorted.
 *   list unsorted, other sorted: merge appends all other items, then drops the
 *     list's former items that the other list holds (searched in its mode); new =
 *     all other items, then the list's items the other lacks. Result unsorted.
 *   list sorted, other unsorted: merge appends each other item the list lacks at
 *     that moment (in the list's order) and sorts again; new = the list's items,
 *     then each other item the new list lacks at that moment, left unsorted.
 *   both sorted in one mode: a merge walk takes an equal pair once; the result is
 *     sorted in that mode.
 * NULL with 0x0D00 for a NULL address, list or other list, both lists sorted in
 * different modes, or other flags; NULL with 0x0200 when memory runs out. A list
 * merged into keeps what was added before a failure and may be left unsorted.
 */
PKLIBSZLIST PslKLIBSzListOr(PKLIBSZLIST *ppList, const KLIBSZLIST *pOther, int iFlags);

/*
 * Empties the list (nItem 0, the pool and free gap as in a new list); the mode and
 * the block size stay. Returns the same list; NULL for NULL.
 */
PKLIBSZLIST KLIBSzListClear(PKLIBSZLIST pList);

/*
 * The database image of a list: a new heap block of cbImage bytes (the caller
 * passes cbAlloc and frees the image with free()), the list block with every
 * pointer replaced by its offset from the block's start.
 * NULL with 0x0D00 for a NULL list or a cbImage other than cbAlloc; NULL with 0x0200
 * when memory runs out.
 */
void *KORAListDBPack(const KLIBSZLIST *pList, int cbImage);

/*
 * A new list rebuilt from a database image of cbImage bytes (not changed); the
 * caller frees it with KLIBSzListFree. The image is checked before use.
 * NULL with 0x0D00 for a NULL image or a cbImage of 0 or less; NULL with 0x4000 for
 * a corrupt image (its length, sizes, offsets or final NUL do not agree); NULL with
 * 0x0200 when memory runs out.
 */
PKLIBSZLIST KORAListDBUnpack(const void *pImage, int cbImage);

#ifdef __cplusplus
}
#endif
#endif /* KORA_LIST_H */
