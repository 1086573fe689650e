/*
 * autoblock.h - client addresses the appliance refuses: the FTP service's deny list
 * /etc/hosts.deny (listed, and pruned of given addresses) and the auto-block list
 * /etc/koraIPs.deny (addresses blocked at a time, expiring after a number of days),
 * its settings in /etc/korainfo.conf and the FTP daemon's reload.
 *
 * The auto-block list is a plain array of 8-byte records (AUTOBLOCKRECORD), no
 * header; bytes after the last whole record are ignored. A record whose time or
 * address is 0 is empty; a record has expired once its time plus the expiry period
 * is no longer greater than the current time (expiry 0: never; the period is
 * computed in 64 bits). The library only ever replaces the list whole: a new list
 * is written beside it, synced, given root's mode 0644 (whatever the caller's umask
 * and the old list's mode) and renamed over it, so a reader sees the old list or the
 * new one, and one that holds the old one open or mapped keeps it, every record
 * whole.
 *
 * Two locks, each root's alone (never a flock on the list itself, which everybody
 * may read and so hold), guard the list; a caller that is not root cannot take them
 * (0x0300). Its writers take turns on the writers' lock /etc/koraIPs.deny.lock, held
 * from before the old list is read until the change is in place: the adds, a walk
 * that writes changes back, and an open for writing under LOCK_EX. Its openers take
 * the openers' lock, the lock of the name "<list>.open" (/etc/koraIPs.deny.open.lock):
 * shared or exclusive as asked by a reader (an open for reading, a walk that only
 * reads), exclusive by an open for writing under LOCK_EX, which may change the list
 * in place through its descriptor. No add takes the openers' lock: a reader never
 * refuses or stalls an add. The openers take turns: an exclusive opener that has to
 * wait keeps new readers out until the readers inside have left, so readers that
 * keep the list open one overlapping the next never keep it out. A writer never
 * nests in another writer of its own thread: an add or a walk that writes changes
 * back, from the thread that holds the list open for writing, is refused at once
 * (0x0400) with nothing written, as it would replace the list under the holder.
 */
#ifndef KORA_AUTOBLOCK_H
#define KORA_AUTOBLOCK_H

#include <stdint.h>

#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The FTP service's deny list and the auto-block list. */
#define SZF_HOSTS_DENY      "/etc/hosts.deny"
#define SZF_AUTOBLOCK_LIST  "/etc/koraIPs.deny"
/* The lock file the list's writers take turns on (never replaced, unlike the list). */
#define SZF_AUTOBLOCK_LOCK  "/etc/koraIPs.deny.lock"

/* Keys of the settings in /etc/korainfo.conf ("expriedday" is the stored spelling). */
#define SZK_AUTOBLOCK_ATTEMPTS    "autoblock_attempts"
#define SZK_AUTOBLOCK_ATTEMPT_MIN "autoblock_attempt_min"
#define SZK_AUTOBLOCK_EXPIRE_DAY  "autoblock_expriedday"
#define SZK_AUTOBLOCK_NOTIFY      "autoblock_notify"

/* Event code of a newly blocked address (system log, level 2). */
#define KORA_EVENT_AUTOBLOCK_ADD  0x12A00003
/* The walker's mapping failed. */
#define KORA_ERR_AUTOBLOCK_MMAP   0x3D00

/* The auto-block settings. */
typedef struct _tag_KORAAUTOBLOCKCONF {
	int iAttempts;   /* attempts of the blocking rule */
	int iAttemptMin; /* minutes within which those attempts count */
	int iExpireDay;  /* days after which a block expires; 0: never */
	int fNotify;     /* 1: mail "AutoBlockAdd" for each new block */
} KORAAUTOBLOCKCONF, *PKORAAUTOBLOCKCONF;

/* One record of the auto-block list (8 bytes). */
typedef struct _tag_AUTOBLOCKRECORD {
	int32_t tBlocked; /* time of the block, seconds since the epoch, little-endian */
	uint32_t uAddr;   /* the IPv4 address in network byte order (inet_aton) */
} AUTOBLOCKRECORD, *PAUTOBLOCKRECORD;

/*
 * A record callback of the walker: the walker's output descriptor, the record (in
 * the mapping) and the walker's third argument. Returns 0 to go on, 1 to stop the
 * walk at once (the walker then returns 1), 2 to report a match and go on.
 */
typedef int (*PFNAUTOBLOCKRECORD)(int fdOut, PAUTOBLOCKRECORD pRecord, void *pArg);

/* Walker modes (AUTOBLOCKMMAPPARAM.iMode) and what the third argument is. */
#define AUTOBLOCK_MODE_CALLBACK     0 /* pfnRecord with the caller's argument */
#define AUTOBLOCK_MODE_COPY_UNLESS  1 /* const uint32_t *: copies every other record to
                                         fdOut; result 1 when no live record matched */
#define AUTOBLOCK_MODE_COPY_UNLISTED 2 /* zero-ended const uint32_t array: copies every
                                         record whose address it lacks to fdOut */
#define AUTOBLOCK_MODE_ZERO_MATCH   3 /* const uint32_t *: zeroes matching records in
                                         the file (needs a writable shared mapping of a
                                         file opened O_RDWR) */
#define AUTOBLOCK_MODE_FIND         4 /* const uint32_t *: 1 when a live record has it */

/* Parameters of the list walker (zero it, then fill it). */
typedef struct _tag_AUTOBLOCKMMAPPARAM {
	int iProt;      /* protection of the mappings (PROT_READ ...) */
	int iMapFlags;  /* mapping flags (MAP_SHARED ...) */
	int iMode;      /* AUTOBLOCK_MODE_* */
	int iLockOp;    /* the list's lock: shared with LOCK_SH, else exclusive */
	int iOpenFlags; /* open flags of the file (O_RDONLY ...; never created) */
	int cbFile;     /* bytes to walk (> 0); never more than the locked file holds */
	int cbStart;    /* records that end at or before this offset are skipped */
	int32_t tNow;   /* the current time of the expiry test */
	int32_t cSecExpire; /* expiry period in seconds; 0 (or less): never expire */
	const char *szPath; /* the list file */
	PFNAUTOBLOCKRECORD pfnRecord; /* the callback of mode 0 */
} AUTOBLOCKMMAPPARAM, *PAUTOBLOCKMMAPPARAM;

/*
 * Pushes onto *ppList every address entry of /etc/hosts.deny in file order: a line
 * of any length that, trimmed, is no comment ("#") and whose second ":" field,
 * trimmed, is an IPv4 host address (KORANetIsIPAddr). Returns the list's item count afterwards (items held before
 * included); -1 without a code for a NULL argument or a deny list that cannot be
 * opened (logged); -1 with the list's code when a push fails, 0x0A00 when reading
 * fails.
 */
int ConnSecurityDenyIPEnum(PKLIBSZLIST *ppList);

/*
 * Removes from /etc/hosts.deny every address entry whose address is an item of
 * pList; every other line keeps its bytes and order. The pruned file keeps the old
 * file's owner and mode and replaces it whole. Returns the number of lines removed
 * (0: the file untouched); -1 with 0x0D00 (NULL list), 0x0200, 0x0900 (the deny
 * list or the new file cannot be opened), 0x0A00, 0x0B00 (a write, the sync or the
 * close failed), 0x2700, 0x2800 (rename): the file is then unchanged.
 */
int ConnSecurityDenyIPDelete(PKLIBSZLIST pList);

/*
 * Reads the settings under the main settings file's shared lock: a missing key
 * reads 0, fNotify is 1 only for the exact value "yes". 0; -1 with 0x0D00, 0x0200,
 * the lock's code, the reader's code.
 */
int KORAAutoBlockConfGet(PKORAAUTOBLOCKCONF pConf);

/*
 * Writes the fields that differ from the stored ones under the exclusive lock (the
 * file is rewritten even when none differs), then reloads ftpd
 * (KORAAutoBlockServicesHup; its outcome does not count). 0; -1 with 0x0D00 (NULL,
 * or a negative iExpireDay: no period a block could last), 0x0200, the lock's
 * code, the reader's or the writer's code.
 */
int KORAAutoBlockConfSet(const KORAAUTOBLOCKCONF *pConf);

/*
 * Blocks the dotted IPv4 address szIP now: writes a new list holding every live
 * record of other addresses, in order, then the new record, and puts it in place. A
 * stored expiry below 0 is read as never. Before, it removes what adds killed part
 * way left beside the list (copies no living add holds). An address without a live
 * record is a new block: the event 0x12A00003 is recorded (after the list is in
 * place and the writers' lock released) and, with notification on, the mail
 * "AutoBlockAdd" is sent. Returns 0; -1 with 0x0D00 (NULL), 0x1000 (not an address),
 * 0x0300 (not root), 0x0400 (the writers' lock not taken in 30 s, a reader of the
 * list never holds it; at once when this thread writes the list itself: holds it
 * open for writing, or adds from a walk's callback while the walk writes changes
 * back; at once too when this thread holds the list open or walks it and another
 * process holds LOCK_KORAINFO exclusive, the lock the settings are read under, which
 * it would otherwise wait for out of the locks' order), 0x2700 (the list cannot be
 * examined), 0x0900, 0x0B00 (writing or syncing the new list), 0x2800 (rename), the
 * settings reader's or the walker's code: the old list then stays as it was, no new
 * file is left and nothing is recorded.
 */
int KORAAutoBlockIPAdd(const char *szIP);

/*
 * Walks the list pParam->szPath in 64 KiB windows, read one at a time (never the
 * whole list in memory), calling the mode's callback for every live, non-empty
 * record (see AUTOBLOCKMMAPPARAM and the modes above). A walk that only reads holds
 * the openers' lock of szPath as iLockOp asks (shared with LOCK_SH, else exclusive);
 * it opens the list for reading without following a link or waiting on a FIFO and
 * reads no more than the open file holds, so a list that shrinks under the walk only
 * ends it early. With a writable shared mapping asked for on a file opened O_RDWR,
 * records a callback changed go back to the list (mode 3), not in place: the walk
 * holds the writers' lock, copies the list whole, writes the changes into the copy
 * and, when a record changed, puts the copy in place (the list's owner and mode,
 * without write permission for others), so a reader keeps the list it opened; after
 * a failure the list stays as it was. Returns the mode's result (mode 1: 1 when no live record matched, 0 when one
 * did; mode 4: 1 when found; a callback's 1 stops the walk with 1; else 0); -1
 * with 0x0D00 (bad parameters, a mode without its argument, mode 3 without a
 * writable shared mapping), 0x0300 or 0x0400 (the lock; at once for a walk that
 * writes changes back from a thread that writes the list already), 0x0700 (no
 * list), 0x0900, 0x0A00 (reading), 0x0B00 (writing the output or mode 3's copy),
 * 0x2800 (the copy's rename).
 */
int AutoBlockIMmapProcess(const AUTOBLOCKMMAPPARAM *pParam, int fdOut, void *pArg);

/*
 * Opens szPath with iOpenFlags (mode 0644 when created, whatever the umask) under
 * the lock iLockOp asks for (LOCK_SH or LOCK_EX), held until AutoBlockIFileClose;
 * the descriptor is the list's. Root's locks are the list's own, root's alone, each
 * waited for up to 30 s: a flock another user holds on the list stops nothing. A
 * reader (opened for reading, or under LOCK_SH) takes the openers' lock as asked and
 * nothing an add waits for: an add goes on at once and the reader keeps the list it
 * opened. An open for writing (O_WRONLY, O_RDWR or O_TRUNC) under LOCK_EX, the way
 * to change the list in place through the descriptor, takes the openers' lock and
 * then the writers' lock, both exclusive: readers, adds and other writers of other
 * threads wait for it; while it waits for the readers inside, new readers that hold
 * no lock wait for it. An add, a walk that writes changes back or a second open for
 * writing from its own thread is refused at once (0x0400), nothing written: it
 * cannot wait for its own thread, and would replace the list under the holder. A
 * caller that is not root takes the flock iLockOp on the list itself, trying up to
 * 30 times a second apart. A locked descriptor; -1 with 0x0D00 (NULL path, negative
 * flags or operation), 0x0700 (no such file), 0x0400 (not opened and locked in time;
 * at once for an open for writing from a thread that writes the list already).
 */
int AutoBlockIFileOpen(const char *szPath, int iOpenFlags, int iLockOp);

/* Releases the lock of fd (as AutoBlockIFileOpen took it) and closes it; nothing
 * for a negative fd. */
void AutoBlockIFileClose(int fd);

/*
 * Tells ftpd to reload: "/bin/kill -HUP `/bin/pidof ftpd` > /dev/null 2>&1" through
 * the shell. 0; -1 (logged, no code) when the command does not succeed.
 */
int KORAAutoBlockServicesHup(void);

#ifdef __cplusplus
}
#endif
#endif /* KORA_AUTOBLOCK_H */
