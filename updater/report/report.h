/*
 * report.h - the report files of an update run (progress.cpp): the progress line
 * the management interface polls, the message for the user and the update log.
 * They know no stage: the driver and the stages call them.
 */
#ifndef KORA_UPDATER_REPORT_REPORT_H
#define KORA_UPDATER_REPORT_REPORT_H

/*
 * Every report file is opened without following a link and without blocking, and
 * written in place only when it is a regular file of root's that nobody else may
 * write; anything else at its name (a link, a FIFO, another user's file) is
 * replaced, through the atomic writer, by root's file (mode 0644) holding only what
 * the run writes.
 *
 * Writes szText at offset 0 of szPath (created when missing) under an exclusive
 * non-blocking flock; with fRetry, up to 20 retries 337 microseconds apart. When
 * the flock cannot be had (a reader holds it), the text goes in as a new file of
 * root's (mode 0644) renamed over the name, so no reader keeps the run's state out.
 * 0 written; -1 cannot open (nor replace); -2 lock not obtained and the file not
 * replaced; -3 write failed.
 */
int UPDTWriteFileLocked(const char *szPath, const char *szText, int fRetry);
/* Writes the progress line "%c:%d:      " to /tmp/update.progress. */
int UPDTWriteProgress(char chPhase, int iValue);
/* Empties /var/log/koraupdate.log when it holds more than 10000 bytes (synced). */
void UPDTTrimLog(void);
/* Appends "<local time>\t<szText>" and a newline to /var/log/koraupdate.log and syncs
 * it; never fails. */
void UPDTLog(const char *szText);
/*
 * Writes extramsg="<szMessage>" into /tmp/update.message: the key writer rewrites a
 * regular file of root's that only root may write (its other lines stay); anything
 * else at the name (nothing, a link, a FIFO, another user's file) is replaced by a
 * file of root's, mode 0644, holding only that line. Never follows a link and never
 * blocks; failures are logged.
 */
void UPDTWriteMessage(const char *szMessage);

#endif /* KORA_UPDATER_REPORT_REPORT_H */
