/*
 * proc.h - small process and time services: run an external program as a
 * detached, clean child and wait for its exit status; signal the system daemon
 * through its pid file; read one unsigned number from a file; read the local date
 * and time.
 */
#ifndef KORA_PROC_H
#define KORA_PROC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The system daemon's pid file: the process id as decimal text and a newline. */
#define KORA_VEXD_PID_FILE "/var/run/vexd.pid"
/* The signal that tells the system daemon that accounts or passwords changed. */
#define KORA_VEXD_SIGNAL_ACCOUNTS 47

/* A local date and time; caller-owned. */
typedef struct _tag_KLIBDATETIME_ {
	int32_t iYear;   /* full year, e.g. 2009 */
	int32_t iMonth;  /* 1 to 12 */
	int32_t iDay;    /* 1 to 31 */
	int32_t iHour;   /* 0 to 23 */
	int32_t iMinute; /* 0 to 59 */
	int32_t iSecond; /* 0 to 60 */
} KLIBDATETIME, *PKLIBDATETIME;

/*
 * Runs the program szPath with up to four arguments (the list ends at the first
 * NULL; szPath is also argument 0) and waits for it. The child runs detached
 * (own session, no terminal), in "/", with an empty environment, /dev/null on its
 * standard input, output and error, and without the caller's lock files (the
 * caller keeps its locks). A caller's SIGCHLD setting that would discard the
 * status (SIG_IGN or SA_NOCLDWAIT) is lifted for the call and put back afterwards.
 * Returns the program's exit status (0 to 255; 255 also when it cannot be
 * executed), or -1 with KLIB_ERR_COMMAND (0x2A00) when the child cannot be
 * created, the wait fails, or a signal ended the program.
 */
int KLIBProcExec(const char *szPath, const char *szArg1, const char *szArg2,
                 const char *szArg3, const char *szArg4);

/*
 * Sends signal iSignal to the process whose id stands in /var/run/vexd.pid.
 * A missing or empty pid file, or one holding no id above 0, signals nobody and
 * returns 0. Returns -1 only when kill fails. Sets no error code.
 */
int KORAVexdSignal(int iSignal);

/*
 * Reads one unsigned decimal number (format "%u\n") from the file szPath.
 * Returns the number (as an int: values above INT_MAX come back negative), 0 when
 * the file holds none, -1 when szPath is NULL or the file cannot be opened.
 * Sets no error code.
 */
int KLIBIFileReadUnsigned(const char *szPath);

/*
 * Fills *pDateTime with the current local date and time. Returns 0, or -1 with
 * KLIB_ERR_TIME (0x8100) when the time or its local form cannot be had (the record
 * is then not written), or with KLIB_ERR_BAD_PARAMETER (0x0D00) for a NULL record.
 */
int KLIBTimeDateGet(KLIBDATETIME *pDateTime);

#ifdef __cplusplus
}
#endif
#endif /* KORA_PROC_H */
