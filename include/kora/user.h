/*
 * user.h - the local and domain user accounts: the user record, the user cache under
 * /tmp that mirrors the account files, its builder, reader, writer and dump, and the
 * small rules the writers apply (name rule, guest support, MD5-crypt test, the
 * valid-user filter and the password-hash salt).
 *
 * The text files are the truth: /etc/passwd, /etc/shadow, /etc/korauser.conf
 * (privilege and mail), /usr/kora/etc/private/smbpasswd (file-sharing hashes) and the
 * domain user list /usr/kora/etc/private/domain_user. The cache is five Berkeley DB
 * btree files (kora/bdb.h) under the prefix "/tmp/.db.user": ".name.0966" (passwd
 * lines, and domain users), ".uid.0966" (uid "%06d" -> upper-cased name, several
 * users may share a uid), ".smb.0966", ".misc.0966" and ".shadow.0966". Keys are
 * the names upper-cased (KLIBUnicodeUTF8StrUpper) with their NUL.
 *
 * Freshness. Every file carries the modification time of its text file
 * ("#KORA@SYNC@TIME") and, privately, the device, inode, size and nanosecond time
 * of the very file that was read; a default open rebuilds the cache when any of
 * them differs, when a file is missing, damaged (under 8192 bytes), incomplete or
 * was replaced by another process's rebuild ("#KORA@DEPRECATED"). A rebuild runs
 * under a lock of its own, builds a complete new set of files beside the live ones
 * and moves them in with rename: readers never see a half-built cache, a failed
 * build leaves nothing behind, and two processes never build at once. The secret
 * files (shadow, smb) are created 0600, the others 0644.
 *
 * Writing. KORAUserDBSet and KORAUserDBDelete change the cache; KORAUserDBDump
 * writes the four text files back (each through a temporary file, synced, given
 * the old file's owner and mode, others' permission bits cleared for shadow and
 * smbpasswd, renamed in, the directory synced). Every writer first checks that the
 * cache still mirrors the text files and refuses otherwise, so an edit made
 * behind the cache is never overwritten. Text that could add a line to a file is
 * refused: a newline or carriage return in any field, a ':' in the home
 * directory, shell or mail address (0x0D00).
 *
 * Callers hold the account lock files (kora/lock.h) around open, use and close:
 * readers LOCK_PW shared, writers LOCK_PW, LOCK_GR and LOCK_SMB exclusive. Taking
 * them exclusive first finishes or undoes a change of the account files that a
 * killed process left half made, so a writer (a caller of KORAUserDBDump included)
 * never works from, or writes over, half a change.
 *
 * Results follow the library convention: -1 (NULL for pointers) after a code has
 * been stored in the library error state (kora/error.h). Not thread-safe.
 */
#ifndef KORA_USER_H
#define KORA_USER_H

#include <pwd.h>

#include "kora/bdb.h"
#include "kora/hash.h"
#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Account kinds (iType of a record): a name holding a backslash is a domain account. */
#define ACCOUNT_TYPE_LOCAL  1
#define ACCOUNT_TYPE_DOMAIN 2

/* The user cache: live prefix, the files' suffixes and the text files behind them. */
#define SZ_USER_DB_PREFIX        "/tmp/.db.user"
#define SZF_USER_PASSWD          "/etc/passwd"
#define SZF_USER_SHADOW          "/etc/shadow"
#define SZF_USER_CONF            "/etc/korauser.conf"
#define SZF_USER_SMBPASSWD       "/usr/kora/etc/private/smbpasswd"
#define SZF_USER_DOMAIN_LIST     "/usr/kora/etc/private/domain_user"
/* The uid counter of the uid index (12-byte key, no NUL) and its marker tag. */
#define SZK_USER_CURRENT_UID     "#CURRENT_UID"
#define SZ_USER_UID_INDEX_TAG    "_@UID__INDEX@_"

/* Codes of the user functions, besides the general ones of kora/error.h. */
#define KORA_USER_ERR_BAD_NAME   0x1A00 /* the name fails the user name rule */
#define KORA_USER_ERR_EXISTS     0x1C00 /* a new user's name already exists */
#define KORA_USER_ERR_NOT_FOUND  0x1D00 /* no such user in the cache */
#define KORA_USER_ERR_SYSTEM     0xB800 /* a system account: cannot be deleted or renamed */
#define KORA_USER_ERR_NO_FREE_UID 0x1F00 /* every uid from 1024 to 3072 is taken */
#define KORA_USER_ERR_WALK       0x9800 /* the walk over the user cache failed before its end */
#define KORA_USER_ERR_COUNTER    0xB200 /* the current-uid counter cannot be read */

/*
 * A user record: one heap block, this header followed by every string with its NUL
 * (name, password, description, home, shell, mail); a string not given points at
 * the block's last byte, a NUL, except the home and the shell, which stay NULL
 * when not given so that KORAUserDBSet gives them their defaults. Freed with
 * KORAUserFree (one free). The first seven fields have the layout of struct passwd.
 */
typedef struct _tag_KORAUSER_ {
	char *szName;     /* the name as stored, in its own case */
	char *szPasswd;   /* MD5-crypt hash; on input to KORAUserDBSet a different value is a new plain-text password */
	int uid;          /* -1 for a domain user */
	int gid;          /* -1 for a domain user */
	char *szGecos;    /* description, plain */
	char *szDir;      /* home directory */
	char *szShell;    /* login shell */
	int iExpire;      /* shadow expiry day (days since 1970-01-01), -1 for none */
	int fNoChgPasswd; /* 1: the user may not change the password */
	char *szMail;     /* mail address, "" for none */
	int iType;        /* ACCOUNT_TYPE_LOCAL or ACCOUNT_TYPE_DOMAIN */
	int iPrivilege;   /* privilege mask: 31 admin, 3 domain users, 0 without a settings line */
	int cbAlloc;      /* size of the block in bytes */
} KORAUSER, *PKORAUSER;

/* An open user cache: one database file each, NULL while not open. */
typedef struct _tag_KORAUSERDB_ {
	KORABDB *pPWDName;    /* .name.0966: passwd lines */
	KORABDB *pPWDUID;     /* .uid.0966: uid index, duplicate keys */
	KORABDB *pPWDSMB;     /* .smb.0966: file-sharing password lines */
	KORABDB *pPWDKoraser; /* .misc.0966: user settings lines */
	KORABDB *pPWDShadow;  /* .shadow.0966: shadow lines */
} KORAUSERDB, *PKORAUSERDB;

/* The group cache (kora/group.h), which the valid-user filter may consult. */
typedef struct _tag_KORAGROUPDB_ KORAGROUPDB;

/* ---- The cache ----------------------------------------------------------------- */

/*
 * Opens the user cache at szPrefix into a new handle. When a file is missing (or
 * holds no btree) a complete new cache is built first from the text files. Returns
 * 1 when it built, 0 when every file existed, -1 (0x0D00 NULL argument, 0x0200, the
 * build's or the database layer's code, "%s:%d KORABDbOpen [%s] failed.
 * koraerr=0x%04X"). On success *ppUserDb holds the new handle and the handle it held
 * before is closed; on failure it is left as it was.
 */
int KORAUserDBOpenFile(KORAUSERDB **ppUserDb, const char *szPrefix);

/*
 * The user cache at "/tmp/.db.user", freshly checked: after an open that found every
 * file, the freshness check runs (KORAUserDBCheckAndRebuild; its failure is only
 * remembered by the cache: writers then refuse). NULL when the open failed.
 */
KORAUSERDB *KORAUserDBOpenDefault(void);

/* Closes every open file of the handle and frees it; NULL is ignored. */
void KORAUserDBClose(KORAUSERDB *pUserDb);

/*
 * Checks the live cache against the text files and the handle against the live
 * cache: rebuilds a stale cache, and reopens *ppUserDb on the live files when they
 * were replaced. Returns 1 rebuilt or reopened, 0 current, -1: 0x0D00, a text file
 * that cannot be stat'ed (0x0600 missing, 0x0300, 0x0200, 0x2700), the rebuild's
 * code ("%s:%d KORAUserDBRebuild failed, koraerr=0x%04X"), or the reopen's
 * ("%s:%d KORAUserDBOpenFile() Error, KLIBError=(0x%04X)").
 */
int KORAUserDBCheckAndRebuild(KORAUSERDB **ppUserDb);

/*
 * Builds a new cache beside the live one from the text files and moves it in,
 * unless another process made the live cache current meanwhile. Returns 0, or -1
 * with 0x0900 (the build failed; nothing is left of it), 0x0300 or 0x2800 (a
 * rename failed, "%s:%d rename(%s, %s) = (%d)/%m"), 0x0400 (the rebuild lock).
 */
int KORAUserDBRebuild(void);

/*
 * 1 when the name file holds szUpperName (cbName bytes, stored with its NUL); the
 * stored name in its own case goes to szOut (cbOut bytes) when given. 0 otherwise:
 * 0x0D00 (bad argument), 0x1D00 (absent), 0x4000 (a stored value without ':'; the
 * output is ""), or no new code when the name does not fit szOut.
 */
int KORAUserDBCheckExists(KORAUSERDB *pUserDb, const char *szUpperName, int cbName, char *szOut,
                          int cbOut);

/*
 * Stamps every file with its text file as it stands now (stat by path). 0, or -1
 * with 0x0D00 (a file not open) or the stat's or the store's code.
 */
int UserDbConfSyncTimeSet(KORAUSERDB *pUserDb);

/* ---- Records ------------------------------------------------------------------- */

/*
 * Builds a record at *ppUser (NULL: a new block; else the block is refilled,
 * grown when needed). NULL strings are not given: the home and shell stay NULL (the
 * writer's defaults then apply), the others read as "". 0; -1 with 0x0D00 (NULL address,
 * NULL or empty name, a string inside the block being refilled) or 0x0200.
 */
int KORAUserAlloc(KORAUSER **ppUser, const char *szName, const char *szPasswd, int uid, int gid,
                  const char *szGecos, const char *szDir, const char *szShell, int iExpire,
                  int fNoChgPasswd, const char *szMail, int iPrivilege);

/* Frees a record; NULL is ignored. */
void KORAUserFree(KORAUSER *pUser);

/*
 * The record of szUpperName built at *ppUser (new or refilled). 0; -1 with 0x0D00,
 * 0x1D00 (absent or unreadable), 0x4000 (malformed entry), 0x1A00, 0x0200.
 */
int KORAUserDBGet(KORAUSERDB *pUserDb, const char *szUpperName, KORAUSER **ppUser);

/*
 * Stores pUser: a new user (szUpperOldName NULL) or the user szUpperOldName
 * (cbOldName bytes, without its NUL) renamed or changed. Everything is checked,
 * packed and hashed before any entry changes; when a store fails afterwards the
 * old entries are put back. NULL home, shell, password and mail get defaults
 * ("/var/services/homes/<name>", "/bin/csh", "", ""); shell, password and mail
 * defaults stay in the record. Returns 0; -1 with 0x0D00 (NULL handle or record, a
 * newline or carriage return in a field, ':' in home, shell or mail, a bad old
 * name), 0x1A00, 0x1C00, 0x1D00, 0x4000, 0xB800, the freshness code (0x1E00 or a
 * text file's stat code), the hash's code or the store's code.
 */
int KORAUserDBSet(KORAUSERDB *pUserDb, const char *szUpperOldName, int cbOldName, KORAUSER *pUser);

/*
 * The MD5-crypt hash of szPlain in the C library's static crypt buffer (valid until
 * the next crypt call): a new salt for an empty szSalt, the salt of szSalt when it
 * holds an MD5-crypt hash, else "$1$" followed by szSalt. NULL with 0x0D00 (NULL
 * argument) or 0x8000 (crypt failed).
 */
char *SzSDKIWrapMD5Encrypt(const char *szPlain, const char *szSalt);

/*
 * Removes the user szUpperName: its entry of the uid index (only its own: another
 * user of the same uid stays) and its entries of the other four files. 0; -1 with
 * 0x0D00 (NULL argument, a domain name), 0x1D00, 0xB800 (a system account: uid up
 * to 1024, or 1025 with guest support), the freshness code or the delete's code.
 */
int KORAUserDBDelete(KORAUSERDB *pUserDb, const char *szUpperName);

/*
 * The passwd line of pPasswd ("%s:x:%d:%d:%s:%s:%s") in the growing pair. Returns
 * its length + 1; -1 with 0x0D00 (NULL argument, a buffer with size 0), 0x1A00
 * (NULL or empty name), 0x0200.
 */
int KORAUserDBPack(const struct passwd *pPasswd, void **ppData, int *pcbAlloc);

/*
 * A struct passwd (strings behind it) / a struct spwd (numbers of empty fields -1)
 * unpacked from a line into the growing pair. 0; -1 with 0x0D00, 0x4000 (not 7 or
 * 9 fields), 0x1A00 (empty name), 0x0200.
 */
int UserDBPasswdUnpack(const char *szLine, void **ppData, int *pcbAlloc);
int UserDBShadowUnpack(const char *szLine, void **ppData, int *pcbAlloc);

/* ---- Builder and dump ------------------------------------------------------------ */

/*
 * Fills every file of the handle from the text files and stamps them. Meant for
 * empty files (the cache's own rebuild uses it on a new set). 0; -1 with 0x0D00,
 * 0x0900 (a text file cannot be read), 0x4000 (a uid field that is no number),
 * 0x8000, 0xB200, 0xB300 (the uid counter), or a store's code.
 */
int KORAUserDBBuild(KORAUSERDB *pUserDb);

/*
 * Stores every line of szPath not starting with '#' under its first field (cut at
 * a character of szSep) upper-cased. 0; -1 with 0x0D00, 0x0900, 0x0A00, a store's
 * code.
 */
int UserDBGetLineBuild(KORABDB *pDb, const char *szPath, const char *szSep);

/*
 * Loads the domain users into a name file when the appliance is a domain member
 * and the file-sharing service runs (and also when that cannot be told: domain
 * names are never dropped on an unknown state). 0; -1 with 0x0D00, 0x0900 or a
 * store's code.
 */
int UserDBDomainBuild(KORABDB *pDb);

/*
 * Writes /etc/passwd, /etc/shadow, /etc/korauser.conf and smbpasswd back from the
 * cache (local users in ascending uid order) and stamps the cache. Nothing is
 * renamed unless every file was written and synced. Call with LOCK_PW, LOCK_GR and
 * LOCK_SMB held exclusive. The files are moved in as one change of several files: a
 * rename the system refuses after the first file leaves the record /etc/.kora-change
 * naming the files left, which the next taker of those locks moves in once the
 * obstacle is gone. 0; -1 with 0x0D00, the freshness code, 0x0900, 0x0B00, 0x2800
 * (also: another change's record is there, nothing written) or a cursor's code.
 */
int KORAUserDBDump(KORAUSERDB *pUserDb);

/* ---- Rules --------------------------------------------------------------------- */

/*
 * 1 when szName is a valid user name: not empty, at most 64 code points, not
 * starting with '-' or a space, not ending with a space, every byte below 0x80 a
 * letter, digit, '.', '-', '_' or space, and neither "." nor ".." (names of
 * directories, not accounts). 0 otherwise (no code).
 */
int KORAUserNameIsValid(const char *szName);

/*
 * 1 unless "guestsupport" of /etc.defaults/korainfo.conf reads exactly "no" (read
 * once per process).
 */
int KORAUserIsGuestSupport(void);

/* 1 when szPasswd holds an MD5-crypt hash ("$1$" and more than 12 bytes from it). */
int KORAUserIsPasswdMD5Encrypt(const char *szPasswd);

/* The salt character of n: |n| mod 64 into "0-9A-Za-z./". */
char SDKISaltChar(int n);

/*
 * The valid-user filter: keeps the names of rgszName (NULL-terminated) that exist,
 * as the caches store them, drops "nobody", repeats and unknown names, and writes
 * them joined with ',' into the growing pair. "@group" entries need a group cache.
 * Domain names are kept without a lookup while the cache's domain data is stale or
 * the domain state cannot be read; they are dropped when the service does not run
 * or the appliance is no member. 0; -1 with 0x0D00, 0x0200, 0x4000 ("@" without a
 * group cache), the upper-caser's code.
 */
int USERIGetValidUserList(char *const *rgszName, void **ppData, int *pcbAlloc,
                          KORAGROUPDB *pGroupDb, KORAUSERDB *pUserDb);
/* The same for a comma list. */
int KORAUserGetValidUserList2(const char *szList, void **ppData, int *pcbAlloc,
                              KORAGROUPDB *pGroupDb, KORAUSERDB *pUserDb);
/* The same with the user cache opened here and no group cache (0x0900 when it fails). */
int KORAUserGetValidUserList(char *const *rgszName, void **ppData, int *pcbAlloc);

/* ---- Lookups and lists ---------------------------------------------------------- */
/*
 * Each lookup and lister holds LOCK_PW shared (5 seconds; 0x0400 when refused) and
 * the live user cache (0x0900 when it does not open) for its whole run, and
 * releases the lock on every exit (0x0500 when the release fails).
 */

/* One node of the local-user list; the caller frees the list with KORALocalUserInfoFree. */
typedef struct _tag_KORALOCALUSERINFO_ {
	int uid;
	int gid;
	char *szName;                              /* the name as stored, owned by the node */
	struct _tag_KORALOCALUSERINFO_ *pNext;     /* NULL at the end */
} KORALOCALUSERINFO, *PKORALOCALUSERINFO;

/*
 * The record of szName (any case; a domain name too) built or refilled at *ppUser
 * (KORAUserDBGet's rules). 0; -1 with 0x0D00, the upper-caser's code, 0x0400,
 * 0x0900, 0x1D00 (no such user), 0x0500.
 */
int KORAUserGet(const char *szName, KORAUSER **ppUser);

/*
 * The LM and NT texts of the user's file-sharing password entry, each cut to 32
 * characters; both buffers must be exactly 33 bytes. 0; -1 with 0x0D00, 0x1D00,
 * 0x4000 (an entry without 7 fields) and the codes of KORAUserGet.
 */
int KORAUserGetSmbPasswd(const char *szName, char *szLM, int cbLM, char *szNT, int cbNT);

/* The record of the first user stored under uid. 0; -1 as KORAUserGet. */
int KORAUserGetByUid(int uid, KORAUSER **ppUser);

/*
 * Pushes onto *ppList (caller-allocated; grown here) the names of the listed
 * accounts of the kinds in iKinds: bit 1 local, bit 2 domain, bit 4 the domain users
 * named by the shares' write lists (pushed first). Listed: a local account with a
 * uid of 1024 or more, or negative (1025 only with guest support); a domain account
 * whose uid is not 0. Returns the number pushed; -1 with 0x0D00, 0x9800 (the walk
 * failed), the push's or the share cache's code.
 */
int KORAUserEnum(PKLIBSZLIST *ppList, int iKinds);

/*
 * The listed local accounts as uid/gid/name nodes in cache key order at *ppHead
 * (a list it held is freed). Returns the count; -1 (0x0400, 0x0900, 0x0200,
 * 0x9800) with *ppHead freed and NULL.
 */
int KORALocalUserInfoEnum(KORALOCALUSERINFO **ppHead);
/* Frees the list at *ppHead and sets it to NULL; a NULL address is ignored. */
void KORALocalUserInfoFree(KORALOCALUSERINFO **ppHead);

/* The number of listed accounts of the kinds in iKinds (bit 1, 2); -1 (0x0D00 ...). */
int KORAUserTotalNum(int iKinds);
/*
 * "maxaccounts" of /etc.defaults/korainfo.conf minus the local and domain accounts;
 * 0 when the key is absent or empty; -1 when it cannot be read or counting fails.
 */
int KORAUserRemainingNum(void);

/* ACCOUNT_TYPE_DOMAIN for a name holding a backslash, ACCOUNT_TYPE_LOCAL for
 * another name, 0 for NULL. */
int KORAUserNameKind(const char *szName);

/*
 * A free uid of the open cache: from the counter "#CURRENT_UID" plus one (without
 * it, the highest uid plus one), 1024 when that lies outside 1025..3072, the first
 * uid not in the uid index, wrapping from 3072 to 1024. System accounts are never
 * handed out: not 1024, nor 1025 while guest support is on. -1 without a code for
 * NULL; -1 with 0xB200 (the counter unreadable), a cursor's code, 0x1F00 (all taken).
 * Only reads: the setter stores the new counter.
 */
int KORAUserGetFreeUid(KORAUSERDB *pUserDb);

/* 1 pushed, 0 skipped (no backslash, or already in *ppSeen), -1 (0x0D00 ...):
 * offers one name to the list of domain users that shares name. */
int USERIPushDUser(const char *szName, PKLIBSZLIST *ppList, PKLIBSZHASH *ppSeen);
/* Pushes the domain users the shares' write lists name ("@" groups expanded);
 * returns the number pushed; -1 (0x0D00, 0x0900, 0x0200, ...). */
int KORAUserPushDUserUsed(PKLIBSZLIST *ppList);

/* ---- Rename propagation (run by the setter inside its locks) ---------------------- */
/*
 * The rename map: KLIBSZHASH from the upper-cased old user name to the new name as
 * stored; an empty new name removes the user from the lists. None of these takes a
 * lock: the caller holds LOCK_PW, LOCK_GR and LOCK_SMB exclusive. The user cache must
 * already hold the new names: a group's members are checked against it when the
 * group is stored. Open the share and group caches before renaming the users, so that
 * a rebuild they need still finds the old names in their lists.
 */

/*
 * Renames the entries of the comma list szList found in the map (compared upper-cased,
 * so in any case). 1: changed, the new list (non-empty entries in their order joined
 * with ",", empty ones and removed users dropped; possibly "") in the growing pair
 * *ppOut, *pcbOut (grown as KORACheckAndRealloc does; the caller frees it). 0:
 * unchanged (entries exactly as they were, empty ones included), *ppOut is szList
 * itself and *pcbOut its length plus one: the caller frees *ppOut only when it
 * differs from szList, and must not hand that pair to a later call as a buffer.
 * -1 with 0x0D00 (a NULL argument), 0x0200 or the upper-caser's code.
 */
int KORAUserModifyListConfig(const char *szList, char **ppOut, int *pcbOut, PKLIBSZHASH pMap);
/*
 * Carries the map into the invalid-user, write and read list of every share of the
 * share cache, and writes smb.conf when the cache holds a share (even when no list
 * changed). The changed shares are stored once the walk is over. 0; -1 with 0x0D00
 * (NULL map), 0x0900 (the cache does not open), the code of a record that cannot be
 * read or of a cursor that fails before the end (nothing stored), or of a failed
 * store or dump (the shares stored before it stay in the cache).
 */
int KORAUserModifySmbConf(PKLIBSZHASH pMap);
/*
 * Carries the map into the member lists of every local group, the system groups
 * below 65536 included (a user left in "admins" under an old name would give its
 * rights to the next account of that name), and writes /etc/group and
 * /etc/group_desc when a group changed. The changed groups are stored once the walk
 * is over, their members checked against one user cache opened for the walk. 0; -1
 * with 0x0D00 (NULL map), 0x0900 (a cache does not open), the code of a record that
 * cannot be read or of a cursor that fails before the end (nothing stored), or of a
 * failed store or dump.
 */
int KORAUserModifyGroup(PKLIBSZHASH pMap);

/* ---- Setter --------------------------------------------------------------------- */

/* KORAUserSetArray for one entry; a NULL record fails with 0x0D00 before anything else
 * (no signal). */
int KORAUserSet(const char *szOldName, KORAUSER *pUser);
/*
 * Creates (rgszOldName[i] NULL) or changes and renames (rgpUser[i]->szName the new
 * name) n accounts, each on its own, then carries the stored ones into the share and
 * group lists, the guest's AFP switch, the network-backup credentials and the group
 * smmsp, the home folders (with "userHomeEnable" on) and the FTP chroot list. A uid
 * of -1 becomes a free uid for a new account (the record then holds it) and the
 * stored one for a change; a gid of -1 becomes 100; a change stores the home folder
 * "/var/services/homes/<name>" whatever the record holds. 0 when at least one entry
 * was stored and the account files were written, also when other entries failed
 * (the last failure's code then stays in the error state: 0x1C00 a taken name,
 * 0x1A00 a bad name ...); -1 otherwise (0x0D00, 0x0200, 0x0400, 0x0900, the last
 * entry's code, the dump's or the chroot list's code, 0x0500). Holds LOCK_PW, LOCK_GR
 * and LOCK_SMB exclusive. Always ends with signal 47 to the system daemon; n = 0
 * returns 0.
 */
int KORAUserSetArray(const char *const *rgszOldName, KORAUSER *const *rgpUser, int n);
/*
 * Carries the stored renames (rgfStored[i] set, the old name given and different from
 * the record's name byte for byte, the old name in the list in any case) into the FTP
 * chroot list in one rewrite: the old names leave it, the new ones join it. 0; -1
 * with 0x0D00 (NULL arrays, n < 0), 0x0200, or the list's code (the list then as it
 * was).
 */
int USERIChrootListRename(const unsigned char *rgfStored, const char *const *rgszOldName,
                          KORAUSER *const *rgpUser, int n);
/*
 * Stores precomputed hashes of n accounts, named by rgpUser[i]->szName in any case:
 * rgszPasswd[i] becomes the shadow entry's hash (warning period 7, no inactivity
 * period, the other fields kept), rgszLM[i] and rgszNT[i] the LM and NT texts of the
 * file-sharing entry (uid, flags and last change kept); then the account files are
 * written. An entry is skipped when one of its texts is NULL, the account has no
 * shadow or file-sharing entry, the hash holds ':', '\n' or '\r', or an LM or NT text
 * is not 32 hexadecimal digits (LM may be 32 'X', no LM hash). 0 when at least one
 * entry was stored and the account files were written; -1 otherwise (0x0D00 for NULL
 * arrays or n < 0, 0x0400, 0x0900, the last skipped entry's code, a store's or the
 * dump's code, 0x0500). Always ends with signal 47; n = 0 returns 0.
 */
int KORAUserSetPasswd(KORAUSER *const *rgpUser, const char *const *rgszPasswd,
                      const char *const *rgszLM, const char *const *rgszNT, int n);

#ifdef __cplusplus
}
#endif
#endif /* KORA_USER_H */
