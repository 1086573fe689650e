/*
 * error.h - the library-wide error state and the plain text log helpers.
 *
 * Every library function that fails returns its failure value (as a rule -1, or 0
 * with KLIB_ERR_NOT_FOUND) and leaves a code here, with the source file and line
 * that detected the failure and the call stack of that moment. The code is never
 * cleared by a success: read it only right after a call that reported failure.
 */
#ifndef KORA_ERROR_H
#define KORA_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

/* General library error codes; modules add their own multiples of 0x100. */
#define KLIB_ERR_BUFFER_TOO_SMALL  0x0100 /* caller's output buffer too small */
#define KLIB_ERR_OUT_OF_MEMORY     0x0200 /* allocation failed */
#define KLIB_ERR_PERMISSION        0x0300 /* EACCES */
#define KLIB_ERR_LOCK_TIMEOUT      0x0400 /* lock not obtained within its timeout */
#define KLIB_ERR_UNLOCK            0x0500 /* releasing a lock failed */
#define KLIB_ERR_NOT_PRESENT       0x0600 /* inspected file missing, device absent */
#define KLIB_ERR_NO_SUCH_FILE      0x0700 /* a file that must exist does not */
#define KLIB_ERR_OPEN              0x0900 /* cannot open or create a file */
#define KLIB_ERR_READ              0x0A00 /* reading failed */
#define KLIB_ERR_WRITE             0x0B00 /* writing failed */
#define KLIB_ERR_LOCK_DIR          0x0C00 /* lock directory unusable */
#define KLIB_ERR_BAD_PARAMETER     0x0D00 /* NULL/empty argument, unusable format */
#define KLIB_ERR_NOT_IP            0x1000 /* not a dotted IPv4 address */
#define KLIB_ERR_NOT_FOUND         0x2000 /* key, line, section or record not found */
#define KLIB_ERR_STAT              0x2700 /* stat failed for another reason */
#define KLIB_ERR_RENAME            0x2800 /* rename over the old file failed */
#define KLIB_ERR_NO_SPACE          0x2900 /* ENOSPC */
#define KLIB_ERR_COMMAND           0x2A00 /* external command or child failed */
#define KLIB_ERR_MALFORMED         0x4000 /* malformed stored record */
#define KLIB_ERR_SYSTEM            0x8000 /* device control, conversion, odd value */
#define KLIB_ERR_TIME              0x8100 /* current time unreadable */
#define KLIB_ERR_INVALID_ARGUMENT  0xB100 /* EINVAL opening a database */
#define KLIB_ERR_END_OF_ENUM       0xB500 /* cursor has no further record */

#define KLIB_ERROR_MAX_FRAMES 64

/* The process-wide error state (one instance, in static storage). */
typedef struct _tag_KLIBERRORSTATE_ {
	const char *szFile;                    /* source file that set the code (not copied) */
	int iLine;                             /* source line that set the code */
	char **rgszSymbol;                     /* captured frames as text, or NULL; owned */
	void *rgpFrame[KLIB_ERROR_MAX_FRAMES]; /* return addresses of the captured stack */
	int cFrame;                            /* valid entries in rgpFrame/rgszSymbol */
	int iErrCode;                          /* the last library error code */
} KLIBERRORSTATE, *PKLIBERRORSTATE;

/* The last code stored; 0 before the first failure. */
int KLIBErrorGet(void);
/* Source file of the last set; NULL before the first and after KLIBErrorSetCode. */
const char *KLIBErrorGetFile(void);
/* Source line of the last set; 0 before the first and after KLIBErrorSetCode. */
int KLIBErrorGetLine(void);
/* Stores code, file (a literal: the pointer is kept) and line, captures the stack. */
void KLIBErrorSet(int code, const char *szFile, int line);
/* As KLIBErrorSet with no file and line 0. */
void KLIBErrorSetCode(int code);
/* Writes the captured stack to /dev/console and to syslog (LOG_ERR). */
void KLIBErrorDumpStack(void);
/* Writes the captured stack to standard output. */
void KLIBErrorPrintStack(void);
/*
 * Empties (or creates, mode 0644 whatever the umask) a log file. NULL path: 0.
 * Returns 0, or -1 with KLIB_ERR_OPEN when the file cannot be opened, -1 when the
 * close fails.
 */
int KLIBErrorLogClear(const char *szPath);
/*
 * Appends szText and a newline to a log file (created when missing, mode 0644
 * whatever the umask), synced before the return. 0, or -1 with 0x0D00 (NULL argument), 0x0900 (open) or
 * 0x0B00 (write).
 */
int KLIBErrorLogSet(const char *szPath, const char *szText);

#ifdef __cplusplus
}
#endif
#endif /* KORA_ERROR_H */
