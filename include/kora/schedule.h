/*
 * schedule.h - scheduled jobs: lines of the system crontab /etc/crontab, run as
 * root, each found by its command text (the first non-comment line that holds the
 * text). One shape of line is written and read: a fixed minute, an hour or an hour
 * range with a step, any day of the month, any month, and a list of weekdays:
 *
 *     minute TAB hours TAB * TAB * TAB weekdays TAB root TAB command
 *
 * hours is "first-last/step" when the step is not 0 and the first and last hour
 * differ, else the first hour; weekdays is "*" for mask 127, else the numbers of
 * the set bits 0 to 6 joined by ",". After every change the cron daemon is told to
 * reload by SIGHUP to the process named in /var/run/crond.pid; a pid file that is
 * missing or holds no number above 0 signals nobody, and the change stands.
 *
 * A command is the caller's text: cron turns a bare "%" into a newline (and feeds
 * the rest to the command's input), so every "%" is written "\%" and read back as
 * "%"; lines are found by the command as the crontab holds it. A command is
 * refused (0x0D00, nothing written, nobody signalled) when it is empty (it would
 * match every line), holds LF or CR (it would add lines of its own to the
 * crontab), holds a backslash right before a "%" (cron drops it whatever is
 * written), is longer than 998 characters as the crontab holds it (cron would
 * refuse the line, and with it every job of the crontab), or would make a line
 * longer than 1023 characters. A command is never cut: a cut command would run
 * something else.
 *
 * Writers take turns: each change reads, changes and replaces the crontab under
 * its own lock /etc/crontab.lock, root's alone (a caller that is not root gets
 * 0x0300), so no job of another writer is lost. A line is only written into
 * root's crontab of mode 0644 (created so when missing, an existing one of another
 * owner or mode brought to it first), whatever the caller's umask: cron runs it
 * as root.
 */
#ifndef KORA_SCHEDULE_H
#define KORA_SCHEDULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_CRONTAB   "/etc/crontab"
#define SZF_CROND_PID "/var/run/crond.pid"

/* Longest crontab line written or read, without its LF. */
#define KORA_CRONTAB_LINE_MAX 1023
/* Longest command cron reads; a longer one makes it ignore the whole crontab. */
#define KORA_CRONTAB_COMMAND_MAX 998

/* One scheduled job; caller-owned. */
typedef struct _tag_KORASCHEDULE_ {
	int32_t iWeekday;       /* bit d set: runs on day d (0 = Sunday); 127 every day */
	int32_t iHourStart;     /* first hour, 0 to 23 */
	int32_t iHourInterval;  /* hour step, 0 to 23; 0: once a day at iHourStart */
	int32_t iHourEnd;       /* last hour, 0 to 23 */
	int32_t iMinute;        /* minute, 0 to 59 */
	int32_t cRunPerDay;     /* runs per day: filled by the reader, ignored by the writer */
	char szCommand[1024];   /* the command: the text that finds the job's line */
} KORASCHEDULE, *PKORASCHEDULE;

/*
 * Reads the job whose line holds szCommand into *pSchedule. Returns 1 (found and
 * filled: the schedule, cRunPerDay, and only the first word of the line's command
 * in szCommand, "\%" read as "%"); 0 with 0x2000 when no line holds the command;
 * -1 with 0x0D00 (NULL argument, a refused command), the line reader's code, or
 * 0x4000 for a line of another shape (an empty, over-long or malformed hour or
 * weekday field, an hour outside 0..23, an hour range ending before it starts, a
 * minute outside 0..59).
 * The fields are read as cron runs them: the hours "*" (every hour: 0 to 23 step
 * 1), "*" + "/step", "a-b" (step 1), "a-b/step" or one hour (a list of hours is
 * refused); the weekdays "*" or a list of days, ranges ("1-5", "5-7") and steps
 * ("*" + "/2", "1-5/2"), days as numbers 0 to 7 (7 is Sunday, as 0) or names
 * ("sun" to "sat", any case); a day number above 7 is logged and passed over, any
 * other item refused.
 * *pSchedule is written only when the result is 1; hour fields the line does not
 * give keep the caller's values.
 */
int KORAScheduleGet(const char *szCommand, PKORASCHEDULE pSchedule);

/*
 * Writes the job *pSchedule: replaces the line that holds its command, or appends
 * one in a single O_APPEND write when none does, then signals cron. Returns 0; -1
 * with 0x0D00 (NULL record; no weekday among bits 0 to 6; an hour outside 0..23 or
 * a first hour after the last; a step outside 0..23; a minute outside 0..59; a
 * refused command, see above) or a line writer's code (the crontab unchanged and
 * nobody signalled).
 */
int KORAScheduleSet(const KORASCHEDULE *pSchedule);

/*
 * Removes the line that holds szCommand and signals cron. Returns 0, also when no
 * line held it (cron is still signalled); -1 with 0x0D00 (NULL or refused command)
 * or a line writer's code.
 */
int KORAScheduleRemove(const char *szCommand);

/*
 * Replaces the line that holds szCommand by szNewLine (given without LF), appends
 * szNewLine when no line holds it, or with szNewLine NULL deletes that line (none
 * is no failure); then signals cron. Both are the caller's text: each "%" is
 * written (and looked for) as "\%". Returns 0; -1 with 0x0D00 (NULL or refused
 * command; a new line holding LF or CR, a backslash before "%", or longer than
 * 1023 characters as written), the lock's code (0x0300, 0x0400) or a line writer's
 * code (the crontab unchanged, nobody signalled).
 */
int KORAUpdateCrontab(const char *szCommand, const char *szNewLine);

#ifdef __cplusplus
}
#endif
#endif /* KORA_SCHEDULE_H */
