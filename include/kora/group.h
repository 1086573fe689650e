/*
 * group.h - the local and domain groups: the group record, the group cache under
 * /tmp that mirrors /etc/group and /etc/group_desc, its builder, cursor reader,
 * writer and dump, the group name rule and the conversion to struct group.
 *
 * The cache is three Berkeley DB btree files under the prefix "/tmp/.db.group":
 * ".name.0966" (group lines; domain groups of /usr/kora/etc/private/domain_group),
 * ".id.0966" (gid "%06d" -> upper-cased name, several groups may share a gid) and
 * ".desc.0966" (description lines), all created 0644. Freshness, rebuild and the
 * writers' guard work as for the user cache (kora/user.h). Members are kept only
 * when the user cache holds them (the valid-user filter of kora/user.h), written as
 * it stores their names.
 *
 * The dump writes /etc/group (its counter line, then the local groups in ascending
 * gid order) and /etc/group_desc (their descriptions in the same order), each
 * through a temporary file, synced, with the old owner and mode, renamed in, the
 * directory synced; nothing is renamed unless both were written and synced.
 *
 * Callers hold the lock files: readers LOCK_PW and LOCK_GR shared, writers LOCK_PW,
 * LOCK_GR and LOCK_SMB exclusive (which first finishes or undoes a change of the
 * account files that a killed process left half made, kora/lock.h). Results follow
 * the library convention.
 */
#ifndef KORA_GROUP_H
#define KORA_GROUP_H

#include <grp.h>
#include <stdio.h>

#include "kora/bdb.h"
#include "kora/list.h"
#include "kora/user.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZ_GROUP_DB_PREFIX      "/tmp/.db.group"
#define SZF_GROUP               "/etc/group"
#define SZF_GROUP_DESC          "/etc/group_desc"
#define SZF_GROUP_DOMAIN_LIST   "/usr/kora/etc/private/domain_group"
/* The gid counter of the gid index (12-byte key, no NUL) and its marker tag. */
#define SZK_GROUP_CURRENT_GID   "#CURRENT_GID"
#define SZ_GROUP_GID_INDEX_TAG  "_@GID__INDEX@_"

/* Codes of the group functions, besides the general ones of kora/error.h. */
#define KORA_GROUP_ERR_BAD_NAME  0x1600 /* the name fails the group rule, or an empty name */
#define KORA_GROUP_ERR_EXISTS    0x1700 /* the new group name already exists */
#define KORA_GROUP_ERR_NOT_FOUND 0x1800 /* no such group */
#define KORA_GROUP_ERR_NO_FREE_GID 0x1900 /* every gid from 65536 to 95536 is taken */
#define KORA_GROUP_ERR_SYSTEM    0xB700 /* a system group (gid below 65536), or "users" */

/* The range of gids KORAGroupGetFreeGid hands out, and the group smmsp. */
#define KORA_GROUP_FIRST_FREE_GID 65536
#define KORA_GROUP_LAST_FREE_GID  95536
#define SZ_GROUP_SMMSP            "smmsp"
#define KORA_GROUP_SMMSP_GID      25

/* Operations of KORASmmspGroupSet. */
#define KORA_SMMSP_ADD    1 /* the new member appended */
#define KORA_SMMSP_RENAME 2 /* every entry of the old member (any case) becomes the new one */
#define KORA_SMMSP_REMOVE 3 /* every entry of the old member (any case) removed */

/* Kinds mask of KORAGroupDBGetByCursor. */
#define KORA_GROUP_KIND_LOCAL  1
#define KORA_GROUP_KIND_DOMAIN 2

/*
 * A group record: one heap block, this header followed by the member pointer array
 * (NULL-terminated), the name and the members, each with its NUL. "nobody" and
 * empty members are never put in. Freed with KORAGroupFree (one free).
 */
typedef struct _tag_KORAGROUP_ {
	char *szName;      /* the name as stored, in its own case */
	int gid;           /* -1 for a domain group */
	char **rgszMember; /* NULL-terminated, inside the block */
	int iType;         /* ACCOUNT_TYPE_LOCAL or ACCOUNT_TYPE_DOMAIN */
	int cbAlloc;       /* size of the block in bytes */
} KORAGROUP, *PKORAGROUP;

/* An open group cache: one database file each, NULL while not open. */
struct _tag_KORAGROUPDB_ {
	KORABDB *pGRPName; /* .name.0966: group lines */
	KORABDB *pGRPGID;  /* .id.0966: gid index, duplicate keys */
	KORABDB *pGRPDesc; /* .desc.0966: description lines */
};
typedef KORAGROUPDB *PKORAGROUPDB;

/* ---- The cache (as for users, kora/user.h) ---------------------------------------- */

int KORAGroupDBOpenFile(KORAGROUPDB **ppGroupDb, const char *szPrefix);
KORAGROUPDB *KORAGroupDBOpenDefault(void);
void KORAGroupDBClose(KORAGROUPDB *pGroupDb);
int KORAGroupDBCheckAndRebuild(KORAGROUPDB **ppGroupDb);
int KORAGroupDBRebuild(void);
/* As KORAUserDBCheckExists, with 0x1800 for an absent group. */
int KORAGroupDBCheckExists(KORAGROUPDB *pGroupDb, const char *szUpperName, int cbName,
                           char *szOut, int cbOut);
/*
 * Stamps the files with /etc/group (gid index and name file) and /etc/group_desc
 * (description file) as the given open streams show them (fstat); a NULL stream is
 * replaced by opening that file (0x0900). 0; -1 with 0x0D00 or a store's code.
 */
int GroupDbConfSyncTimeSet(KORAGROUPDB *pGroupDb, FILE *fpGroup, FILE *fpDesc);

/* ---- Records --------------------------------------------------------------------- */

/*
 * Builds a record at *ppGroup (new, or the block refilled) from a name, a gid and a
 * NULL-terminated member array. 0; -1 with 0x0D00 (NULL argument, a string inside
 * the block being refilled) or 0x0200.
 */
int KORAGroupAlloc2(KORAGROUP **ppGroup, const char *szName, int gid, char *const *rgszMember);
/* A new record from a group line; NULL with the unpacker's code. */
KORAGROUP *KORAGroupAllocFromLine(const char *szLine);
/* Frees a record; NULL is ignored. */
void KORAGroupFree(KORAGROUP *pGroup);

/* A record from a group line (exactly 4 fields). 0; -1 with 0x0D00, 0x4000, 0x1600, 0x0200. */
int KORAGroupDBUnpack(const char *szLine, KORAGROUP **ppGroup);

/*
 * The group line of pGroup ("%s:x:%d:%s", members through the valid-user filter) in
 * the growing pair; sets gr_passwd to "x". Returns its length + 1; -1 with 0x0D00,
 * 0x1600, 0x0200 or the filter's code.
 */
int KORAGroupDBPackFromUnix(struct group *pGroup, void **ppData, int *pcbAlloc);

/*
 * The next group of the name file whose kind is in iKinds (KORA_GROUP_KIND_*);
 * without fIncludeSystem local groups with a gid below 65536 (but "users") are
 * passed over. 0; -1 with 0xB500 at the end, 0x1800 (read failed), 0x0D00, the
 * unpacker's code.
 */
int KORAGroupDBGetByCursor(KORAGROUPDB *pGroupDb, KORAGROUP **ppGroup, int iKinds,
                           int fIncludeSystem);

/*
 * Stores pGroup: new (szUpperOldName NULL) or the group szUpperOldName (cbOldName
 * bytes) renamed or changed; a renamed group's description follows it. Checked
 * and packed before any entry changes; a failed store puts the old entries back.
 * 0; -1 with 0x0D00 (NULL argument, a newline or carriage return in the name or a
 * member, ':' in a member), 0x1600, 0x1800, 0xB700, 0x4000, the freshness code, the
 * packer's or the store's code.
 */
int KORAGroupDBSet(KORAGROUPDB *pGroupDb, const char *szUpperOldName, int cbOldName,
                   KORAGROUP *pGroup);

/*
 * Removes the group szUpperName (cbName bytes): its own entry of the gid index (other
 * groups of the gid stay), its name and description entries. 0; -1 with 0x0D00
 * (NULL argument, a domain name), 0x1800, 0xB700, the freshness or delete code.
 */
int KORAGroupDBDelete(KORAGROUPDB *pGroupDb, const char *szUpperName, int cbName);

/* ---- Builder and dump ------------------------------------------------------------ */

/*
 * Fills every file of the handle from /etc/group, /etc/group_desc and the domain
 * group list, members checked against the user cache, and stamps them. 0; -1 with
 * 0x0D00, 0x0900, 0x4000 (a gid that is no number, an "@" member), 0x8000, 0xB200,
 * 0xB300, or a store's code.
 */
int KORAGroupDBBuild(KORAGROUPDB *pGroupDb);
/* As UserDBDomainBuild, for /usr/kora/etc/private/domain_group ("%s:x:-1:"). */
int GroupDBDomainBuild(KORABDB *pDb);
/*
 * Writes /etc/group and /etc/group_desc back and stamps the cache, moved in as one
 * change as KORAUserDBDump's files are. Call with LOCK_PW, LOCK_GR and LOCK_SMB held
 * exclusive. 0; -1 with 0x0D00, the freshness code, 0x0900, 0x2900 (device full),
 * 0x0B00, 0x2000 (a gid entry without its group), 0x2800, or a cursor's code.
 */
int KORAGroupDBDump(KORAGROUPDB *pGroupDb);

/* ---- Rules --------------------------------------------------------------------- */

/* The user name rule (kora/user.h) with at most 15 code points: 1 valid, 0 not. */
int KORAGroupNameIsValid(const char *szName);

/*
 * Fills pUnix with the record's name, the password "x", the gid and the member
 * array; the pointers refer into the record. 0; -1 with 0x0D00 for NULL.
 */
int KORAGroupToUnixGroup(KORAGROUP *pGroup, struct group *pUnix);

/* ---- Lookup and setter ---------------------------------------------------------- */

/*
 * The record of the group szName (UTF-8, any case) at *ppGroup: a new record when
 * *ppGroup is NULL, else that block refilled (freed with KORAGroupFree). Reads under
 * LOCK_PW and LOCK_GR shared (5 seconds) from the live cache. 0; -1 with 0x0D00 (NULL
 * argument, a name whose upper-cased form does not fit 128 bytes), the upper-caser's
 * code, 0x0400, 0x0900, 0x1800 (no such group), the unpacker's code, 0x0500.
 */
int KORAGroupGet(const char *szName, KORAGROUP **ppGroup);

/*
 * Stores a group under LOCK_PW, LOCK_GR and LOCK_SMB exclusive (5 seconds; held
 * nested when the caller holds them) and writes /etc/group and /etc/group_desc:
 * a new group (szOldName NULL) or the group szOldName changed or renamed (any case).
 * A gid of -1 is replaced, in the record too, by a free gid, which becomes the
 * counter. A rename then follows into the invalid-user, write and read lists of
 * every share ("@old" becomes "@new", ReplaceGrpInString) and smb.conf is written.
 * When anything fails after the cache took the change, the cache is marked stale
 * (it no longer mirrors /etc/group: the next open rebuilds it from the files)
 * before the locks are released.
 * 0; -1 with 0x0D00 (NULL record or name, an empty upper-cased name, no free gid),
 * 0x0400, 0x0900, 0x1700 (the new name exists), 0x1800 (the old group does not),
 * KORAGroupDBSet's, the counter's (0xB300, 0xB400) or KORAGroupDBDump's code, 0x0500.
 * A failure in the share lists gives -1 with the group stored under its new name.
 */
int KORAGroupSet(const char *szOldName, KORAGROUP *pGroup);

/*
 * Replaces the first entry "@szOldGrp" of the comma list szList (exact and whole:
 * "@staff" in "@staff,@staffs", never "@STAFF") by "@szNewGrp". *ppszResult must be
 * NULL on entry. 1: replaced, *ppszResult a new heap string the caller frees with
 * free(); 0: not present or an empty list, *ppszResult is szList itself; -1 with
 * 0x0D00 (NULL argument, *ppszResult not NULL) or 0x0200.
 */
int ReplaceGrpInString(const char *szList, char **ppszResult, const char *szOldGrp, const char *szNewGrp);

/*
 * Keeps the member list of the group smmsp (gid 25) in step with the rsync accounts:
 * KORA_SMMSP_ADD appends szNewMember (even when present), KORA_SMMSP_RENAME turns
 * every szOldMember (any case) into szNewMember, KORA_SMMSP_REMOVE removes every
 * szOldMember; stored through KORAGroupSet. A missing group smmsp is created with the
 * members "smmsp" and the change. 0; -1 with 0x0D00 (a member the operation needs is
 * NULL, an unknown operation), 0x0200, KORAGroupListMember's or KORAGroupSet's code.
 */
int KORASmmspGroupSet(const char *szOldMember, const char *szNewMember, int iOperation);

/*
 * Pushes the members of the group szName onto *ppList (caller-allocated; grown
 * here): for "users" (any case) every listed local account (KORAUserEnum kind 1),
 * for another group its stored members that are users of the user cache, as it
 * writes them. Takes no lock of its own beyond the lookups'. 0; -1 with 0x0D00,
 * 0x0200, KORAGroupGet's, the valid-user filter's (0x4000 for a member "@...") or
 * KORAUserEnum's code.
 */
int KORAGroupListMember(const char *szName, PKLIBSZLIST *ppList);

/*
 * A free gid of the open cache: from the counter "#CURRENT_GID" plus one (without
 * it, the highest gid plus one), 65536 when that lies outside 65537..95536, the
 * first gid not in the gid index, wrapping from 95536 to 65536. Only reads: the
 * setter stores the new counter. -1 without a code for NULL; -1 with 0xB200 (the
 * counter unreadable), a cursor's code, 0x1900 (all taken).
 */
int KORAGroupGetFreeGid(KORAGROUPDB *pGroupDb);

#ifdef __cplusplus
}
#endif
#endif /* KORA_GROUP_H */
