/*
 * backup.h - backup sets: named jobs of the backup service, one bracketed section
 * per set. Network sets (copied to a remote backup server) live in
 * /etc/koranetbkp.conf, local sets (copied to an internal volume or an attached
 * USB or eSATA disk) in /etc/koralocalbkp.conf. Each key line is written as
 * TAB key="value"; reading trims a line, splits it at its first "=", trims key
 * and value and drops one pair of enclosing double quotes.
 *
 * A set is written whole: its section is created, or rewritten (and renamed) with
 * the keys the record carries, keeping the keys it does not know. Refused with
 * 0x0D00 before anything is written: a NULL or empty set name, a name or value
 * holding LF or CR (it would add keys or sections of its own), and a rename onto
 * the name of another set that exists already (it would leave two sections of one
 * name).
 *
 * Writers of one file take turns: the read of the old section, the change and the
 * replacement of the file are made under the file's own lock "<file>.lock", root's
 * alone (a caller that is not root gets 0x0300), so no set of another writer is
 * lost. The files are root's, whatever the caller's umask: /etc/koranetbkp.conf
 * 0600 (it holds every server's password), /etc/koralocalbkp.conf 0644; a file of
 * another owner or mode is brought to them before it is written.
 */
#ifndef KORA_BACKUP_H
#define KORA_BACKUP_H

#include <stdint.h>

#include "kora/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BACKUP_TYPE_NETBKP   0 /* network sets, /etc/koranetbkp.conf */
#define BACKUP_TYPE_LOCALBKP 1 /* local sets, /etc/koralocalbkp.conf */

#define SZF_NETBKP_CONF   "/etc/koranetbkp.conf"
#define SZF_LOCALBKP_CONF "/etc/koralocalbkp.conf"

/* Destination types of a local set (dest_type "internal", "usb", "esata",
 * "usbbkp", "esatabkp"); any other text, or none, reads as -1 and -1 (or any other
 * number) is written as "". */
#define LOCALBKP_DEST_INTERNAL 0
#define LOCALBKP_DEST_USB      1
#define LOCALBKP_DEST_ESATA    2
#define LOCALBKP_DEST_USBBKP   3
#define LOCALBKP_DEST_ESATABKP 4

/* One network set; every string is a heap copy owned by the record. Defaults of
 * absent keys in brackets. */
typedef struct _tag_KORANETBKPCONF_ {
	int32_t iLastBkpStatus; /* last_bkp_status (-1) */
	int32_t iSsh;           /* ssh (0) */
	int32_t iBlockBkp;      /* blockbkp (0) */
	int32_t iIncrBkp;       /* incrbkp (0) */
	int32_t iServerType;    /* server_type (1) */
	char *szName;           /* the section name */
	char *szBkpServer;      /* bkp_server ("") */
	char *szBkpIp;          /* bkp_ip ("") */
	char *szBkpAuthUser;    /* bkp_auth_user ("") */
	char *szServerPass;     /* server_pass ("") */
	char *szLastBkpTime;    /* last_bkp_time ("") */
	char *szBkpModule;      /* bkp_module ("") */
	char *szServerPass2;    /* server_pass2 ("") */
	char *szBkpShares;      /* bkp_shares ("") */
	char *szBkpApps;        /* bkp_apps ("") */
} KORANETBKPCONF, *PKORANETBKPCONF;

/* One local set; strings owned by the record. */
typedef struct _tag_KORALOCALBKPCONF_ {
	int32_t iDestType;      /* dest_type as LOCALBKP_DEST_* (-1) */
	int32_t iIncrBkp;       /* incrbkp (0) */
	char *szName;           /* the section name */
	char *szDestId;         /* dest_id ("") */
	char *szDestShare;      /* dest_share ("") */
	char *szBkpShares;      /* bkp_shares ("") */
	char *szBkpApps;        /* bkp_apps ("") */
	char *szLastBkpTime;    /* last_bkp_time ("") */
	char *szLastBkpResult;  /* last_bkp_result ("") */
} KORALOCALBKPCONF, *PKORALOCALBKPCONF;

/*
 * Reads every set of iType (BACKUP_TYPE_NETBKP, any other value the local file)
 * into *ppArray: a heap array of record pointers (PKORANETBKPCONF or
 * PKORALOCALBKPCONF), one per section in file order, freed with
 * KORABackupConfFreeAll. A section whose header cannot be parsed is skipped, and
 * so are key lines before the first section. Returns the number of sets (0 with a
 * NULL array when the file is missing or has no section); -1 with a NULL array and
 * 0x0D00 (NULL ppArray), 0x0200, 0x0900, 0x0A00, or the counting's code.
 */
int KORABackupConfGetAll(void ***ppArray, int iType);

/*
 * Number of section header lines of szFile; 0 when it does not exist. -1 with
 * 0x0D00 (NULL path) or 0x0900 (not readable), 0x0A00 (reading failed).
 */
int KORABackupConfSectionCount(const char *szFile);

/*
 * Writes set *pConf: with szOldName NULL or "" (or naming a section without key
 * lines) as a new section appended to the file (created empty when missing), which
 * fails when a section of its name exists; else over section szOldName, renamed to
 * pConf->szName. Network sets: a NULL string field leaves its key as the section
 * held it. Local sets: a NULL string field is written as "". Returns 0; -1 with
 * 0x0D00 (see the refusals above), 0x0200, 0x0300 or 0x0400 (the file's lock not
 * taken), 0x0900, 0x0B00 (its owner or mode not set), 0x2700, or a section writer's
 * code (the file unchanged).
 */
int KORANetBkpConfSetOne(const char *szOldName, const KORANETBKPCONF *pConf);
int KORALocalBkpConfSetOne(const char *szOldName, const KORALOCALBKPCONF *pConf);

/*
 * A new record of set szName from the keys in pHash (absent keys take their
 * defaults). NULL with 0x0D00 (NULL or empty name, NULL hash) or 0x0200.
 */
PKORANETBKPCONF KORANetBkpConfAlloc(const char *szName, const KLIBSZHASH *pHash);
PKORALOCALBKPCONF KORALocalBkpConfAlloc(const char *szName, const KLIBSZHASH *pHash);

/* Frees a record's strings and the record; nothing for NULL. */
void KORANetBkpConfFree(PKORANETBKPCONF pConf);
void KORALocalBkpConfFree(PKORALOCALBKPCONF pConf);

/*
 * Frees records 0 to cConf - 1 (each slot set to NULL) and the array; nothing for
 * a NULL array or a cConf of 0 or less. KORABackupConfFreeAll takes the type:
 * another type than the two logs "Failed to free backup conf struct due to bad
 * backup type" and frees nothing.
 */
void KORANetBkpConfFreeAll(PKORANETBKPCONF *rgConf, int cConf);
void KORALocalBkpConfFreeAll(PKORALOCALBKPCONF *rgConf, int cConf);
void KORABackupConfFreeAll(void **rgConf, int cConf, int iType);

#ifdef __cplusplus
}
#endif
#endif /* KORA_BACKUP_H */
