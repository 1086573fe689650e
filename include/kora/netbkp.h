/*
 * netbkp.h - the credentials of network backup to this appliance: the rsync daemon
 * admits the users on the "auth users =" line of /etc/rsyncd.conf and checks their
 * passwords against /etc/rsyncd.secrets, one "name:secret" line a user.
 *
 * The account admin (its name in any case) is written in both files as root. A
 * change to a user's entry is made while the daemon is stopped: the rsync start
 * script runs with "stop", both files are changed, and after a 2-second pause it
 * runs with "start". The
 * daemon is started again after every change, also one that failed part way once
 * the daemon had been stopped; what a failed change wrote before its failure stays
 * written (the "auth users" line is not put back when the secrets step fails).
 *
 * The secrets file is created with mode 0640, owner 0 and group 25 already set
 * (written beside its name and put in place whole); an existing one of another mode
 * or owner is given them before a secret is written into it, and after every change
 * of a secret they are set again. Both files are read, changed and replaced under
 * the lock /etc/rsyncd.conf.lock, root's alone (a caller that is not root gets
 * 0x0300), so no user of another writer is lost; a user's change that a killed
 * process left half made, naming these files, is finished or undone first (0x0400
 * when it cannot be). Lines are written through the settings
 * area's line writers (kora/file.h), whose error codes stay in the error state.
 */
#ifndef KORA_NETBKP_H
#define KORA_NETBKP_H

#ifdef __cplusplus
extern "C" {
#endif

/* The daemon's files and its start script. */
#define SZF_RSYNCD_CONF     "/etc/rsyncd.conf"
#define SZF_RSYNCD_SECRETS  "/etc/rsyncd.secrets"
#define SZ_RSYNCD_SCRIPT    "/usr/kora/etc/rc.d/S84rsyncd.sh"

/* The operations of KORANetBackupSetServerPasswd. */
#define NETBKP_OP_ADD     1 /* add a user */
#define NETBKP_OP_RENAME  2 /* rename a user or change the secret */
#define NETBKP_OP_DELETE  3 /* remove a user */

/* The longest "auth users" line (128-byte buffer) and secrets line (3090 bytes). */
#define NETBKP_AUTH_LINE_MAX     127
#define NETBKP_SECRET_LINE_MAX   3089

/* The fixed salt of the one-way password form (traditional DES crypt). */
#define NETBKP_CRYPT_SALT "qarv"

/*
 * Adds (NETBKP_OP_ADD: szNewName and szSecret), renames or changes (NETBKP_OP_RENAME:
 * szOldName, szNewName, szSecret) or removes (NETBKP_OP_DELETE: szOldName) a user's
 * network-backup entry. A name "admin" (in any case) stands for root.
 *   - "auth users": an added name the line lacks (compared without regard to case)
 *     is appended; a renamed one replaces the old name in place (appended when the
 *     old name is not listed); a removed one is taken out ("auth users =" when the
 *     list becomes empty). A missing line is appended with the new name; a removal
 *     then changes nothing.
 *   - "secrets file = /etc/rsyncd.secrets" is appended when the file lacks it.
 *   - secrets: an add replaces the first line of the new name (appends
 *     "name:secret" when there is none: a second line of a name is never read); a
 *     rename replaces the first line of the old name (appends when there is none);
 *     a removal deletes every line of the old name (NetBackupDelSecret).
 * Returns 0 (also when the start script fails to start the daemon again); -1
 * without an error code for missing arguments, an unknown operation, or a name or
 * secret holding LF or CR (refused before the daemon is stopped); -1 with 0x0100
 * when the new "auth users" line would pass NETBKP_AUTH_LINE_MAX characters or the
 * secrets line NETBKP_SECRET_LINE_MAX (nothing of it written); -1 with 0x0D00 for a
 * new name the daemon cannot read back as this one user (refused before the daemon
 * is stopped): empty, holding a blank or control character, ",", ":", "*", "?",
 * "[", "]" or a backslash, or starting with "@" (a group) or "#" (a comment); -1
 * with the lock's code or the code of the settings function that failed. Every
 * failure is logged.
 */
int KORANetBackupSetServerPasswd(const char *szOldName, const char *szNewName,
                                 const char *szSecret, int iOp);

/*
 * Copies the secret of szUser (the text after the first ":" of the first line of
 * /etc/rsyncd.secrets that starts with "szUser:"; "root:" for "admin" in any case) into szBuf,
 * cut to cbBuf bytes with a NUL. Returns 0; -1 without a code for a NULL argument
 * or a negative size; -1 with the reader's code when there is no such line
 * (0x2000) or it cannot be read (logged).
 */
int KORANetBackupGetServerPasswd(const char *szUser, char *szBuf, int cbBuf);

/*
 * Deletes every line of /etc/rsyncd.secrets that starts with "szUser:" (szUser as
 * written in the file), under the lock of the rsync daemon's files
 * ("/etc/rsyncd.conf.lock", root's alone) as their other writers take it. Returns 0
 * when no line of the user remains (also when there was none); -1 without a code for
 * NULL; -1 with 0x2700 when the file cannot be examined (a missing file too); -1
 * with the lock's code (0x0300 for a caller that is not root, 0x0400 when it is held
 * past 30 seconds) or the line writer's code (logged).
 */
int NetBackupDelSecret(const char *szUser);

/* 1 when szUser is root, admin or rsync in any letter case; else 0 (also for NULL). */
int KORANetBackupIsRsyncUser(const char *szUser);

/*
 * The one-way form of szPass: crypt with the salt NETBKP_CRYPT_SALT (13 characters),
 * copied into szBuf cut to cbBuf bytes with a NUL (the buffer is cleared first).
 * Returns 0; -1 without a code for a NULL argument or a negative size; -1 with
 * 0x8000 when crypt fails (logged).
 */
int KORANetBkpCryptPass(const char *szPass, char *szBuf, int cbBuf);

#ifdef __cplusplus
}
#endif
#endif /* KORA_NETBKP_H */
