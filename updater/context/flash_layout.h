/*
 * flash_layout.h - the flash partitions an update knows: the patch record of one
 * partition, the two fixed layouts (small-flash and standard) with their working
 * copies and the flash's erase block size, and the lookups by partition name. The
 * FIS directory entry is kora/mtd.h's FISDIRENTRY.
 */
#ifndef KORA_UPDATER_FLASH_LAYOUT_H
#define KORA_UPDATER_FLASH_LAYOUT_H

#include <stdint.h>

#include "kora/mtd.h" /* FISDIRENTRY */

/* The plan for one partition of the layout. */
typedef struct _tag_PATCHINFO_ {
	const char *pszPart;   /* partition name, as in the layout */
	const char *pszFile;   /* image file name in the package */
	uint32_t ulStart;      /* start offset in the flash, bytes */
	uint32_t ulDataLen;    /* bytes to write */
	uint32_t ulSize;       /* partition size, bytes */
	int32_t iBalance;      /* spare erase blocks; negative when the data does not fit */
	int32_t iDelta;        /* erase blocks gained or given by the repartitioning */
	int32_t fNeedUpdate;   /* 1 when the partition is to be (re)written */
} PATCHINFO;

/* A partition name and its MTD device; a NULL name ends the map. */
typedef struct _tag_UPDTDEVMAP_ {
	const char *pszPart;
	const char *pszDevice;
} UPDTDEVMAP;

#define UPDT_MAX_PATCHINFO 9

extern PATCHINFO gPatchInfo[UPDT_MAX_PATCHINFO];
extern UPDTDEVMAP gDevTable[UPDT_MAX_PATCHINFO];
/* Erase block size of the flash in bytes; set when the patch records are built. */
extern uint32_t gEraseBlockSize;

/*
 * Copies the small-flash (fVinto 1) or standard layout into gPatchInfo and
 * gDevTable and the FIS directory's device into gszDevMtdPartition; returns the
 * layout's partition count (6 or 8).
 */
int UPDTSelectLayout(int fVinto);

/* --- lookups by partition name (partition_lookup.cpp); names compare ignoring ASCII case --- */
/*
 * Index of the first of cEntries FIS directory entries whose name is pszName, or -1
 * (logged: a NULL argument, or no entry of that name).
 */
int GetIdxByName(const char *pszName, const FISDIRENTRY *pEntries, int cEntries);
/*
 * The MTD device that gDevTable pairs with pszName, or NULL (logged). The string
 * belongs to the layout: never freed.
 */
const char *SzUPDTGetDeviceByName(const char *pszName);
/*
 * 1 for a partition the repartitioning never moves, resizes or takes blocks from
 * ("koracfg", "vendor", "RedBoot Config", "FIS Directory"), else 0.
 */
int UPDTIsFixedPartition(const char *pszName);

#endif /* KORA_UPDATER_FLASH_LAYOUT_H */
