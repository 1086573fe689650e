/*
 * share.h - the shared folders: the share record, the share cache under /tmp that
 * mirrors /usr/kora/etc/smb.conf, its build from smb.conf and the dump that writes
 * smb.conf back, the share listing by kind and the small share rules.
 *
 * smb.conf is the truth. Its sections "global", "home" and "printers" (any case) are
 * special: the cache keeps their trimmed lines. Every other section is a share, made
 * of the keys "comment", "path", "invalid users", "write list", "read list", "guest
 * ok", "writeable", "browseable" and the three "ftp disable" keys. The cache is one
 * Berkeley DB btree file, "/tmp/.db.korashare.0966" (kora/bdb.h), mode 0644: each
 * share packed under its name upper-cased (with its NUL), each special section as
 * the database image of a string list under "#" and its name ("#GLOBAL"), and the
 * control keys of the database layer. Freshness, rebuild and the writers' guard are
 * those of the account caches (kora/user.h): a rebuild builds a complete new file
 * beside the live one under a lock of its own and moves it in with rename.
 *
 * No section is lost. A section the cache cannot hold as a share (a name outside the
 * share rule, no path, a line that is no "key = value", a second section of a name
 * already taken, a section without keys) is kept privately as it was written and
 * written back after the shares, unchanged. A share whose record has not changed
 * since the build is written back as it was written too; a share that changed is
 * written as the fixed block of 13 lines the dump makes. A build that cannot store
 * what it read fails and leaves no cache.
 *
 * Share types: 1 guest may read, 2 guest may read and write, 4 no guest access. A
 * list naming the group "@users" decides the type (invalid users 4, write list 2,
 * read list 1); otherwise "guest ok" and "writeable" do, and a pair that is none of
 * yes/no, yes/yes and no/no gives 4 (logged). Text that could add a line to smb.conf
 * (a newline or carriage return in any string of a share) is refused.
 *
 * Callers hold LOCK_SMB (kora/lock.h) around open, use and close: the listing shared,
 * a writer (a caller of KORAShareDBSet or KORAShareDBDump) exclusive, the user and
 * group setters with the account locks. Taking it exclusive first finishes or undoes
 * a change naming smb.conf that a killed process left half made (a user's or a
 * group's rename), so a writer never dumps a cache built from half a change.
 *
 * Results follow the library convention: -1 (NULL for pointers) after a code has
 * been stored in the library error state (kora/error.h). Not thread-safe.
 */
#ifndef KORA_SHARE_H
#define KORA_SHARE_H

#include <stdio.h>

#include "kora/bdb.h"
#include "kora/hash.h"
#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_SHARE_SMB_CONF  "/usr/kora/etc/smb.conf"
#define SZ_SHARE_DB_PATH    "/tmp/.db.korashare.0966"

/* Kinds of shares (bits of a kinds mask, valid from 1 to 7). */
#define SHARE_TYPE_NORMAL 0x1 /* neither of the two below */
#define SHARE_TYPE_USB    0x2 /* "usbshare" in any case followed only by digits, or "usbbackup" */
#define SHARE_TYPE_SATA   0x4 /* "satashare" or "satabackup" */

/* Share types (fType). */
#define SHARE_FTYPE_GUEST_READ  1 /* guest ok yes, writeable no */
#define SHARE_FTYPE_GUEST_WRITE 2 /* guest ok yes, writeable yes */
#define SHARE_FTYPE_NO_GUEST    4 /* guest ok no, writeable no */

/* FTP restrictions (bits of fFTPDisable). */
#define SHARE_FTP_DISABLE_LIST     0x1
#define SHARE_FTP_DISABLE_MODIFY   0x2
#define SHARE_FTP_DISABLE_DOWNLOAD 0x4

/* Codes of the share functions, besides the general ones of kora/error.h. */
#define KORA_SHARE_ERR_BAD_NAME     0x1200 /* the name breaks the share name rule */
#define KORA_SHARE_ERR_EXISTS       0x1300 /* a new (or renamed) share's name is taken */
#define KORA_SHARE_ERR_NOT_FOUND    0x1400 /* no such share (existence test) */
#define KORA_SHARE_ERR_BAD_PATH     0x9900 /* the path does not start with "/" */
#define KORA_SHARE_ERR_BAD_TYPE     0xB600 /* a share type with none of the bits 1, 2, 4 */

/*
 * A share record: one heap block, this header followed by the six strings with their
 * NULs, packed downward from the block's end in the order name, comment, path,
 * invalid users, write list, read list (the name ends on the block's last byte). An
 * absent or empty string points at the block's last byte and reads as "". Made by
 * KORAShareAlloc (or grown by KORAShareDBUnPack), freed with KORAShareFree.
 */
typedef struct _tag_KORASHARE_ {
	char *szName;         /* the name as written in smb.conf */
	char *szComment;      /* "comment" */
	char *szPath;         /* "path", starting with "/" */
	char *szInvalidUsers; /* "invalid users", without "nobody" */
	char *szWriteList;    /* "write list", without "nobody" */
	char *szReadList;     /* "read list", without "nobody" */
	int fType;            /* SHARE_FTYPE_* */
	int fBrowseable;      /* 1 browseable, 0 hidden */
	int fFTPDisable;      /* SHARE_FTP_DISABLE_* bits */
	int cbAlloc;          /* size of the block in bytes */
	int cbRecord;         /* size of the record when it was made */
} KORASHARE, *PKORASHARE;

/* An open share cache (one heap record; released with KORAShareDBClose). */
typedef struct _tag_KORASHAREDB_ {
	KORABDB *pShareDB; /* the cache file */
} KORASHAREDB, *PKORASHAREDB;

/*
 * The callbacks of a walk over the shares (KORAShareDBEnumInternal). pfnBegin and
 * pfnEnd are both set or both NULL; pfnFilter is required.
 */
typedef struct _tag_KORASHAREENUMCB_ {
	/* Called once before the walk with the caller's argument; not 0 aborts it. */
	int (*pfnBegin)(struct _tag_KORASHAREENUMCB_ *pCallbacks, void *pArg);
	/* 0 takes the share (its name is listed). */
	int (*pfnFilter)(struct _tag_KORASHAREENUMCB_ *pCallbacks, KORASHARE *pShare, int iMask);
	/* Called once after the walk, on every exit. */
	void (*pfnEnd)(struct _tag_KORASHAREENUMCB_ *pCallbacks);
} KORASHAREENUMCB, *PKORASHAREENUMCB;

/* ---- Records --------------------------------------------------------------------- */

/*
 * A new record made from pShare's first nine fields (its strings may lie anywhere).
 * NULL with 0x0D00 (NULL record, name or path; a negative fType, fBrowseable or
 * fFTPDisable; a newline or carriage return in any string; a path ending with a
 * backslash, which smb.conf would join to the next line), 0x1200 (name rule), 0x9900
 * (path without a leading "/") or 0x0200.
 */
KORASHARE *KORAShareAlloc(const KORASHARE *pShare);

/* Frees a record; NULL is ignored. */
void KORAShareFree(KORASHARE *pShare);

/*
 * The packed form of a record as the cache stores it: a 32-bit 0, then the record's
 * block laid out as KORAShareAlloc makes it, each string pointer replaced by the
 * string's offset from the block's start and cbAlloc by the packed length. A new
 * heap block the caller frees with free(); its length is the cbAlloc field of the
 * packed header. NULL with 0x0D00 (NULL record or name) or 0x0200 ("%s:%d
 * errno=%d/%m, malloc failed.").
 */
void *KORAShareDBPack(const KORASHARE *pShare);

/*
 * Unpacks a packed share into *ppShare, which with its cbAlloc is a growing buffer
 * (NULL: a new block; else grown when too small, so one record serves a whole
 * walk); cbAlloc then holds the buffer's size. The packed header's length is taken
 * as the extent of pPacked; every offset, length and string end is checked against
 * it before use. 0; -1 with 0x0D00 (NULL argument), 0x4000 (a corrupt packed share:
 * nothing is read outside it) or 0x0200 ("%s:%d KORACheckAndRealloc failed.
 * koraerr=0x%04X"; the record is then freed and NULL).
 */
int KORAShareDBUnPack(const void *pPacked, KORASHARE **ppShare);

/* ---- The cache --------------------------------------------------------------------- */

/*
 * Opens the share cache file szPath into a new handle; when the file is missing (or
 * holds no btree) a complete new cache is built first from smb.conf. Returns 1 when
 * it built, 0 when the file existed, -1 (0x0D00 NULL argument, 0x0200, 0x0900 the
 * build failed, the database layer's code with "%s:%d KORABDbOpen [%s] failed.
 * koraerr=0x%04X"). On success *ppShareDb holds the new handle and the handle it held
 * before is closed; on failure it is left as it was.
 */
int KORAShareDBOpenFile(KORASHAREDB **ppShareDb, const char *szPath);

/* The cache at SZ_SHARE_DB_PATH after the freshness check; NULL when the open failed. */
KORASHAREDB *KORAShareDBOpenDefault(void);

/*
 * Rebuilds a stale cache (smb.conf changed, the file missing, damaged or incomplete)
 * and reopens *ppShareDb when its file was replaced. 1 rebuilt or reopened, 0
 * current, -1: 0x0D00, smb.conf cannot be stat'ed (0x0600 missing, 0x0300, 0x0200,
 * 0x2700), 0x0900 (the build), 0x0300 or 0x2800 (the rename), 0x0400 (the rebuild
 * lock).
 */
int KORAShareDBCheckAndRebuild(KORASHAREDB **ppShareDb);

/* Closes the cache file and frees the handle. 0; -1 with 0x0D00 for NULL. */
int KORAShareDBClose(KORASHAREDB *pShareDb);

/*
 * Stores pShare: a new share (szOldName NULL) or the share szOldName changed or
 * renamed. The record is checked (KORAShareAlloc's codes) and packed before anything
 * changes; the new entry is stored first and the old one removed after, and a
 * failure puts the old entries back. 0; -1 with 0x0D00, 0x1200, 0x9900, 0x1300 (a
 * new share whose name exists, or a rename onto another share's name), the
 * freshness code (0x1E00, or smb.conf's stat code), the upper-caser's or the
 * store's code.
 */
int KORAShareDBSet(KORASHAREDB *pShareDb, const char *szOldName, const KORASHARE *pShare);

/*
 * Removes the share szName. 0; -1 with 0x0D00, 0x2000 (absent), the freshness code,
 * the upper-caser's ("%s:%d KLIBUnicodeUTF8StrUpper [%s] failed.") or the delete's
 * code.
 */
int KORAShareDBDelete(KORASHAREDB *pShareDb, const char *szName);

/*
 * 1 when the cache holds the share szUpperName (cbName bytes, stored with its NUL);
 * its name as written goes to szOut (cbOut bytes) when given. 0 otherwise: 0x0D00
 * (bad argument), 0x1400 (absent), 0x4000 (a corrupt entry), or no new code when the
 * name and its NUL do not fit szOut.
 */
int KORAShareDBCheckExists(KORASHAREDB *pShareDb, const char *szUpperName, int cbName, char *szOut,
                           int cbOut);

/*
 * The next share in key order (byte order of the upper-cased names; a new handle
 * starts at the first) unpacked into *ppShare (a growing record, see
 * KORAShareDBUnPack). 0; -1 with 0xB500 at the end, 0x0D00, 0x4000 (a corrupt
 * entry), or the cursor's read code.
 */
int KORAShareDBCursorGet(KORASHAREDB *pShareDb, KORASHARE **ppShare);

/* ---- smb.conf build and dump ----------------------------------------------------- */

/*
 * Fills the cache file of pShareDb from the open smb.conf stream fp and stamps it
 * with the stream's file. The user and group caches are opened and the domain state
 * read once for the whole build. 0; -1 with 0x0D00, 0x0900 (an account cache does
 * not open), 0x0A00 ("%s:%d Fail to read the end of the file. errno=%d/%m"), 0x2700,
 * or a store's code: a section that cannot be stored for lack of room or a failing
 * device fails the build.
 */
int KORAShareDBBuild(FILE *fp, KORASHAREDB *pShareDb);

/*
 * Writes smb.conf back from the cache through a temporary file beside it (synced,
 * given the old file's owner and mode, renamed in, the directory synced): the
 * special sections ("[%s]" and each line after a tab), the shares in key order, then
 * the sections kept as written. Then the cache is stamped with the new file. The
 * walk must reach the end of the cache: any failure before the rename leaves
 * smb.conf as it was and no temporary file. 0; -1 with 0x0D00, the freshness code,
 * 0x0900, 0x0B00, 0x2900, 0x4000 (a corrupt entry), 0x2800, or a cursor's code.
 */
int KORAShareDBDump(KORASHAREDB *pShareDb);

/*
 * The record of share section szName from the hash of its keys, its lists cleaned
 * against the user and group caches (opened here: 0x0900). A list whose clean-up
 * fails is taken as empty, except "invalid users", which is then kept as written.
 * NULL with 0x0D00, 0x0900, 0x0200, or KORAShareAlloc's code.
 */
KORASHARE *ShareAllocFromConf(const char *szName, const KLIBSZHASH *pHash);

/*
 * The share type of a "guest ok" and "writeable" pair (exact): yes/yes 2, yes/no 1,
 * no/no 4. -1 with 0x0D00 for NULL, 0x8000 for any other pair.
 */
int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable);

/*
 * "yes"/"no" for "guest ok" and "writeable" of fType (bit 4 "no"/"no", else bit 2
 * "yes"/"yes", else bit 1 "yes"/"no"). 0; -1 with 0x0D00 (NULL buffer, fType of 0 or
 * less, a size below 4) or 0xB600 (none of the three bits).
 */
int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, int cbGuestOk, int cbWriteable);

/* 1 for "global", "home", "printers" in any case, 0 for another name, -1 (0x0D00) for NULL. */
int ShareSectionTypeGet(const char *szName);

/*
 * Rewrites a comma list in place without repeated names (names differing in case
 * stay apart), in the slot order of a string hash. 1; 0 for an empty list; -1 with
 * 0x0D00 ("%s:%d szUserList is NULL!!") or 0x0200.
 */
int RemoveSameUsers(char *szUserList);

/* ---- Listing and rules ----------------------------------------------------------- */

/*
 * Pushes the names of the shares of the kinds in iMask onto *ppList (at the end, or
 * at their sorted place in a sorted list) under LOCK_SMB shared (5 seconds). The
 * number pushed; -1 with 0x0400 (the lock), 0x0900 (the cache), or the walk's code:
 * a share that cannot be read fails the listing rather than shorten it.
 */
int KORAShareEnum(PKLIBSZLIST *ppList, int iMask);

/* The filter of KORAShareEnum: KORAShareDBEnumTypeMatched(pShare, iMask). */
int KORAShareIEnumFilter(KORASHAREENUMCB *pCallbacks, KORASHARE *pShare, int iMask);

/*
 * Walks every share of the cache from the first, pushing the names pfnFilter takes.
 * The number pushed; -1 with 0x0D00 (NULL handle, list address or callbacks, no
 * pfnFilter, only one of pfnBegin and pfnEnd), when pfnBegin refuses, when a push
 * fails ("%s:%d KLIBSzListPush error. errno=%d/%m"), or with the cursor's code when
 * a share cannot be read. pfnEnd runs on every exit.
 */
int KORAShareDBEnumInternal(KORASHAREDB *pShareDb, PKLIBSZLIST *ppList, KORASHAREENUMCB *pCallbacks,
                            void *pArg, int iMask);

/* 0 when pShare is of one of the kinds in iMask, else -1 (0x0D00 for NULL or a mask outside 1..7). */
int KORAShareDBEnumTypeMatched(const KORASHARE *pShare, int iMask);

/* 1 for a USB share name, else 0. */
int KORAShareIsUSB(const char *szName);
/* 1 for "satashare" or "satabackup", else 0 (also for NULL). */
int KORAShareIsESATA(const char *szName);
/*
 * 1 when szName passes the share name rule: not empty, at most 32 code points, not
 * starting with '-' or a space, not ending with a space, every byte below 0x80 a
 * letter, digit, '.', '-', '_' or space. Else 0.
 */
int KORAShareNameIsValid(const char *szName);

/*
 * The section name of a section line: the text after its first "[" cut to cbOut - 1
 * bytes, then ended at the last "]" of what was kept. 0; -1 with 0x0D00 for a NULL
 * line or buffer or a cbOut of 0 or less.
 */
int KORAShareParseSectionName(const char *szLine, char *szOut, int cbOut);

#ifdef __cplusplus
}
#endif
#endif /* KORA_SHARE_H */
