/*
 * lock.h - advisory locks between processes on the fixed lock files in /tmp/lock/.
 *
 * Processes that change shared configuration serialise through `flock` locks on
 * empty files, one file per resource. One request takes several locks at once,
 * named by their mask bits ORed with a flock operation in the low four bits:
 *
 *     ErrKLIBFileLock(LOCK_PW | LOCK_GR | KLIB_LOCK_EXCLUSIVE, KLIB_LOCK_TIMEOUT);
 *     ... change the account files ...
 *     KLIBFileUnlock(LOCK_PW | LOCK_GR);
 *
 * Locks are always taken in the table order below (main settings file, users,
 * groups, shares ...). A process may take a lock it already holds: holds are
 * counted, each KLIBFileUnlock drops one, the last one releases the lock. The lock
 * keeps the mode in which it was first taken; an exclusive request on a lock this
 * process holds shared fails at once with KLIB_ERR_LOCK_TIMEOUT.
 *
 * The table of held locks is per process and not guarded for threads. Lock files
 * are opened close-on-exec, so programs started by the library inherit none.
 *
 * Only root takes these locks. /tmp/lock/ is root's (0755) and every lock file in
 * it root's with mode 0600, so no other local user can open one and hold its
 * flock against root; whatever another user put at those paths first is put aside
 * or replaced, never followed or waited on. A lock file of root's is never
 * replaced, for another root process may hold it: one an older release left open
 * to group and others is closed to them (0600) in place, and a second name
 * somebody gave it changes nothing. The directory is judged through a
 * descriptor and every lock file opened through it; every change of /tmp/lock
 * itself is made under /var/run/lock_dir.lock (root's), so root's processes making
 * their first requests at once all end up in the one directory. A caller that is not root takes
 * no lock: ErrKLIBFileLock and KLIBFileLockCheckDir fail at once with
 * KLIB_ERR_PERMISSION (0x0300), and nothing is created or moved.
 */
#ifndef KORA_LOCK_H
#define KORA_LOCK_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The lock ids: one mask bit per lock file (table order in the comment). */
#define LOCK_KORAINFO  0x800    /* 1: /tmp/lock/lock_korainfo, /etc/korainfo.conf */
#define LOCK_PW        0x10     /* 2: /tmp/lock/lock_pw, users and the user database;
                                   also root's appends to /etc/passwd, shadow, subuid */
#define LOCK_GR        0x20     /* 3: /tmp/lock/lock_gr, groups and the group database;
                                   also root's appends to /etc/group, gshadow, subgid */
#define LOCK_RC        0x80     /* 4: /tmp/lock/lock_rc */
#define LOCK_HOST      0x100    /* 5: /tmp/lock/lock_host */
#define LOCK_SMB       0x40     /* 6: /tmp/lock/lock_smb, smb.conf and the share database */
#define LOCK_EXPORTS   0x200    /* 7: /tmp/lock/lock_exports */
#define LOCK_NW        0x400    /* 8: /tmp/lock/lock_nw */
#define LOCK_APPLE     0x1000   /* 9: /tmp/lock/lock_apple */
#define LOCK_SNMP      0x2000   /* 10: /tmp/lock/lock_snmp */
#define LOCK_WIN       0x4000   /* 11: /tmp/lock/lock_win */
#define LOCK_TAPEBKP   0x8000   /* 12: /tmp/lock/lock_tapebkp */
#define LOCK_CONNECT   0x10000  /* 13: /tmp/lock/lock_connect */
#define LOCK_USBIDMAP  0x20000  /* 14: /tmp/lock/lock_usbidmap */
#define LOCK_DUSERUID  0x40000  /* 15: /tmp/lock/lock_duseruid */
#define LOCK_DUSERGID  0x80000  /* 16: /tmp/lock/lock_dusergid */
#define LOCK_FSTAB     0x100000 /* 17: /tmp/lock/lock_fstab */
#define LOCK_HOTSWAP   0x200000 /* 18: /tmp/lock/lock_hotswap */

/* The operation nibble of a request word (flock operations). */
#define KLIB_LOCK_OP_MASK    0xF
#define KLIB_LOCK_SHARED     0x5 /* LOCK_SH | LOCK_NB */
#define KLIB_LOCK_EXCLUSIVE  0x6 /* LOCK_EX | LOCK_NB */

/* The request words the system uses. */
#define KLIB_LOCK_REQ_KORAINFO_SH  (LOCK_KORAINFO | KLIB_LOCK_SHARED)            /* 0x805 */
#define KLIB_LOCK_REQ_KORAINFO_EX  (LOCK_KORAINFO | KLIB_LOCK_EXCLUSIVE)         /* 0x806 */
#define KLIB_LOCK_REQ_PW_SH        (LOCK_PW | KLIB_LOCK_SHARED)                  /* 0x15 */
#define KLIB_LOCK_REQ_PW_EX        (LOCK_PW | KLIB_LOCK_EXCLUSIVE)               /* 0x16 */
#define KLIB_LOCK_REQ_PW_GR_SH     (LOCK_PW | LOCK_GR | KLIB_LOCK_SHARED)        /* 0x35 */
#define KLIB_LOCK_REQ_SMB_SH       (LOCK_SMB | KLIB_LOCK_SHARED)                 /* 0x45 */
#define KLIB_LOCK_REQ_PW_GR_SMB_EX (LOCK_PW | LOCK_GR | LOCK_SMB | KLIB_LOCK_EXCLUSIVE) /* 0x76 */

/* Timeouts in whole seconds: the usual one, and the long shared settings read. */
#define KLIB_LOCK_TIMEOUT       5
#define KLIB_LOCK_TIMEOUT_LONG  10

/* The directory of the lock files. */
#define KLIB_LOCK_DIR "/tmp/lock/"

/* One entry of the process-wide lock table (ended by an entry with mask 0). */
typedef struct _tag_KLIBLOCKENTRY_ {
	FILE *pStream;      /* the lock file, open while this process holds it; else NULL */
	const char *szPath; /* the lock file's path */
	uint32_t uMask;     /* the lock's bit; 0 ends the table */
	int32_t cHold;      /* nested holds by this process */
	int32_t iOp;        /* flock operation the lock was taken with (5 or 6) */
} KLIBLOCKENTRY, *PKLIBLOCKENTRY;

/*
 * Takes every lock whose mask bit is in iRequest, with the flock operation in its
 * low four bits (KLIB_LOCK_SHARED or KLIB_LOCK_EXCLUSIVE), retrying every 50 ms
 * for up to iTimeout seconds (20 * iTimeout + 1 attempts; 0: exactly one attempt).
 * Makes /tmp/lock/ and the lock files root's first (KLIBFileLockCheckDir).
 * Returns 0 when all are held, or -1 with KLIB_ERR_LOCK_TIMEOUT (0x0400) when they
 * were not all obtained in time or an exclusive request met this process's own
 * shared hold (then at once), with KLIB_ERR_PERMISSION (0x0300) at once for a
 * caller that is not root, or with the directory check's code (0x0C00, 0x0900).
 * An exclusive request of LOCK_PW, LOCK_GR or LOCK_SMB is a writer's of the account
 * files, smb.conf or their caches: once it holds its locks, a change of several of
 * those files that a killed process left half made (the record /etc/.kora-change)
 * is finished or undone before it returns (the locks given back meanwhile); when
 * that cannot be done (a move the system still refuses), -1 with
 * KLIB_ERR_LOCK_TIMEOUT, logged.
 * After a failure nothing is held that was not held before. A request without
 * mask bits succeeds at once; bits of no lock can never be obtained. A request
 * with mask bits whose operation is neither shared nor exclusive (LOCK_UN, none,
 * both) would hold nothing: -1 with KLIB_ERR_BAD_PARAMETER (0x0D00), nothing tried.
 */
int ErrKLIBFileLock(int iRequest, int iTimeout);

/*
 * Drops one hold of every lock this process holds whose bit is in iMask (the
 * operation nibble is ignored); the last hold unlocks and closes the lock file.
 * Bits of locks not held are ignored. Returns 0, or -1 when an unlock failed
 * (KLIB_ERR_UNLOCK, 0x0500; the lock is forgotten all the same) or a close failed.
 */
int KLIBFileUnlock(int iMask);

/*
 * Makes sure /tmp/lock/ is a directory of root's that nobody else may write in
 * (created with mode 0755 whatever the umask when missing; root's existing one is
 * left as it is) and that every lock file in it is an empty regular file of root's
 * that group and others cannot open (created with mode 0600). Anything else at the
 * directory's path (another user's directory, a link, a FIFO, a file) is exchanged
 * for a new directory of root's built whole under "/tmp/lock.XXXXXX", and then
 * removed (unless it is a directory holding files, which stays under that name);
 * root's directory that others may write in is closed to them. A lock file that is
 * not root's alone (another mode, a link, a FIFO ...) is replaced by a new one, so a
 * flock another user holds on the old one holds nothing. Nothing is ever followed,
 * opened or waited on; each change is logged and made under /var/run/lock_dir.lock.
 * Without renameat2's flags (an older kernel or file system) an empty directory at
 * the path is replaced in one plain rename, and anything else is moved aside first.
 * Returns 0, or -1 with KLIB_ERR_PERMISSION (0x0300) for a caller that is not root,
 * KLIB_ERR_LOCK_DIR (0x0C00) when the directory cannot be had (there also when
 * another user plants a link, a file or a filled directory again at once after each
 * move aside: logged naming him), KLIB_ERR_OPEN (0x0900) when a lock file cannot be
 * created.
 */
int KLIBFileLockCheckDir(void);

/*
 * For use in a child right after fork: forgets every hold and closes the inherited
 * lock files WITHOUT unlocking, so the parent keeps its locks. These are all the
 * library's locks the parent held, not only the ones above: a settings file's lock,
 * the auto-block list's two locks while the parent holds the list open
 * (AutoBlockIFileOpen) ... Afterwards the child holds none of them, and the parent's
 * own release lets each go. Returns 0, or -1 when a close failed.
 */
int KLIBFileLockCloseAll(void);

#ifdef __cplusplus
}
#endif
#endif /* KORA_LOCK_H */
