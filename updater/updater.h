/*
 * updater.h - the update engine's codes and functions, by concern: update error
 * codes, report files (report/), command runner (shell/), run-time preconditions
 * (analysis/). The stages of a run are in stages.h; the model edition test is the
 * library's (KORAIsVintoModel, kora/conf.h).
 */
#ifndef KORA_UPDATER_UPDATER_H
#define KORA_UPDATER_UPDATER_H

#include <stdint.h>

#include "kora/conf.h" /* KORAIsVintoModel, KORAConfSupportRaid */
#include "shell/execute.h"
#include "update_state.h"

/* Update error codes: the exit status and, negated, the last progress value. */
enum {
	UPDT_SUCCESS = 0,
	UPDT_ERR_OPEN_CWD = 1,         /* the current directory cannot be opened */
	UPDT_ERR_RESTORE_CWD = 2,      /* the working directory cannot be restored */
	UPDT_ERR_CHDIR = 3,            /* the package directory cannot be entered */
	UPDT_ERR_READ_VERSION = 6,     /* the installed system's version or state unreadable */
	UPDT_ERR_READ_PATCH_VERSION = 7, /* the package's VERSION unreadable, or zero */
	UPDT_ERR_READ_MODEL = 8,       /* the installed model identifier cannot be read */
	UPDT_ERR_READ_PATCH_MODEL = 9, /* the package's model identifier cannot be read */
	UPDT_ERR_VERSION = 10,         /* the installed build is not older than the package's */
	UPDT_ERR_COMPANY = 12,         /* the model identifiers differ, or one is empty */
	UPDT_ERR_PATCH = 13,           /* a major version is 1 or less */
	UPDT_ERR_SAVE_PARTITIONS = 15, /* saving the old partitions failed */
	UPDT_ERR_NO_MEMORY = 16,       /* no room for the FIS directory (or system partition) */
	UPDT_ERR_NO_ROOM = 16,         /* the system partition or /writeable is too small */
	UPDT_ERR_CONFIG = 17,          /* post-flash configuration migration failed */
	UPDT_ERR_READ_FIS = 18,        /* the FIS directory cannot be read */
	UPDT_ERR_PATCH_INFO = 19,      /* the patch records cannot be built */
	UPDT_ERR_WRITE_FLASH = 20,     /* FIS repair or partition writing failed */
	UPDT_ERR_MIGRATION = 21,       /* FTP passive-port step or database step failed */
	UPDT_ERR_DEFAULTFS = 22,       /* the defaultfs key cannot be stored */
	UPDT_ERR_DRIVER_BUFFER = 23,   /* the kernel refuses the flash driver buffer */
	UPDT_ERR_UPTIME = 24,          /* up for more than 300 seconds */
	UPDT_ERROR_CODE_COUNT = 25
};

/* One name per update error code, indexed by code. */
extern const char *const gszUpdateErrorName[UPDT_ERROR_CODE_COUNT];

/* --- report files (report/progress.cpp) --- */
/*
 * Writes szText at offset 0 of szPath (created when missing) under an exclusive
 * non-blocking flock; with fRetry, up to 20 retries 337 microseconds apart.
 * 0 written; -1 cannot open; -2 lock not obtained; -3 write failed.
 */
int UPDTWriteFileLocked(const char *szPath, const char *szText, int fRetry);
/* Writes the progress line "%c:%d:      " to /tmp/update.progress. */
int UPDTWriteProgress(char chPhase, int iValue);
/* Empties /var/log/koraupdate.log when it holds more than 10000 bytes. */
void UPDTTrimLog(void);
/* Appends "<local time>\t<szText>" to /var/log/koraupdate.log; never fails. */
void UPDTLog(const char *szText);
/*
 * Writes extramsg="<szMessage>" into /tmp/update.message: the key writer rewrites a
 * regular file of root's that only root may write (its other lines stay); anything
 * else at the name (nothing, a link, a FIFO, another user's file) is replaced by a
 * file of root's, mode 0644, holding only that line. Never follows a link and never
 * blocks; failures are logged.
 */
void UPDTWriteMessage(const char *szMessage);

/* --- run-time preconditions (analysis/preconditions.cpp) --- */
/*
 * Lowers the MTU when the model asks for it and allocates the kernel's flash
 * driver buffer. 0, or UPDT_ERR_DRIVER_BUFFER. When the MTU setter was called
 * (whether it lowered the MTU wholly or failed part way), the earlier eth0_mtu text
 * is left in szSavedMtu for the end of the run to put back; else it is emptied.
 */
int UPDTPrepareDriverBuffer(char *szSavedMtu, int cbSavedMtu);
/* Releases the kernel's flash driver buffer; logs a refusal. */
void UPDTFreeDriverBuffer(void);
/* On the installed system: 0 when up for at most 300 seconds, else UPDT_ERR_UPTIME. */
int UPDTCheckUptime(void);

#endif /* KORA_UPDATER_UPDATER_H */
