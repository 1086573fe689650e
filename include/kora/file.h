/*
 * file.h - settings files: the text format, the readers, the safe rewrite and the
 * key, line and section writers.
 *
 * A settings file is a sequence of LF-ended lines (the last may lack its LF):
 *   - a comment line has "#" or ";" in column 0 (after blanks it is no comment);
 *   - a key line holds a key before its first "=" and a value after it; leading "="
 *     are skipped, key and value are trimmed of TAB, LF, CR and SPACE and then of one
 *     pair of enclosing double quotes. A CR before the LF belongs to the line end,
 *     so CRLF files read like LF files ("a=\r\n" has no value, like "a=\n");
 *   - a section header is "[" name "]" in column 0, followed only by white space.
 *
 * Readers open, read and close the file on every call, keep no cache and take no
 * lock. Writers never edit a file in place (except the two appending paths named
 * below): they copy it into a temporary file beside it, sync it, give it the old
 * file's owner and mode, rename it over the file and sync the directory, so a
 * reader or a crash sees the old or the new file, never a mixture, and the new name
 * survives a power loss (0x0B00 from that last sync means the file was replaced but
 * its name may not survive one). Only KORAINFOSetKeyValue takes a lock of
 * /tmp/lock/; the appending paths hold the file's own lock while they append (see
 * KLIBFileAddLine).
 *
 * Keys, values, lines and section names handed to a writer must not hold LF or CR
 * (they would add lines to the file): such input is refused with 0x0D00. The key
 * writers also refuse, with 0x0D00 and the file unchanged, a key that no reader
 * could find again: an empty key, one with a blank (TAB, SPACE) at either end, one
 * holding "=", one starting with "#" or ";" (a comment), and one enclosed in
 * double quotes (trimming drops them).
 *
 * Results follow the library convention: -1 (or 0 with KLIB_ERR_NOT_FOUND) after a
 * code has been stored in the error state (kora/error.h).
 */
#ifndef KORA_FILE_H
#define KORA_FILE_H

#include "kora/hash.h"
#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The flag word of the line functions (a negative word is refused with 0x0D00). */
#define OP_FIND_LAST     0x1   /* go on after a match: the last matching line decides */
#define OP_MATCH_HEAD    0x2   /* the pattern must start the line (wins over TAIL) */
#define OP_MATCH_TAIL    0x4   /* the pattern must end the line's text (before its LF) */
#define OP_FIND_PREFIX   0x200 /* KLIBFileAddLine: insert after the match / append */
#define OP_MATCH_NOCASE  0x400 /* compare UTF-8 upper-cased line and pattern */

/* The main settings file, its defaults and its line format. */
#define SZF_KORA_INFO          "/etc/korainfo.conf"
#define SZF_KORA_INFO_DEFAULTS "/etc.defaults/korainfo.conf"
#define SZ_KORA_INFO_FORMAT    "%s=\"%s\"\n"
/* The line format used when a writer is given NULL. */
#define SZ_KLIB_FILE_DEFAULT_FORMAT "%s=%s\n"

/* ---- Readers ------------------------------------------------------------------ */

/*
 * Reads the value of szKey from szFile into szBuf (cbBuf bytes, caller-owned).
 * The first key line decides; with OP_FIND_LAST the last key line that has a
 * value. A key line with nothing after its "=" (or without "=") has no value.
 * Returns the value's length + 1 (1 for a found, empty value); 0 with 0x2000 when
 * the key is absent or has no value. szBuf NULL with cbBuf 0 only asks for the size
 * (the result). -1 with 0x0D00 (NULL file or key, negative flags, NULL buffer with a
 * non-zero size), 0x0900 (file cannot be opened; a missing file too), 0x0A00
 * (reading failed part way, or the path is a directory: never taken for an absent
 * key), 0x0100 (the value with its NUL does not fit; the buffer then holds no part
 * of it).
 */
int KLIBFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf,
                        int flags);

/*
 * Copies the first line that KLIBFileLineMatch accepts with flags (the last one with
 * OP_FIND_LAST) into szBuf, without its LF but otherwise untrimmed (a CR stays).
 * The buffer is cleared before each copy. Returns the line's length + 1; 0 with
 * 0x2000 when no line matches; -1 with 0x0D00 (NULL file, pattern or buffer, size
 * <= 0, negative flags), 0x0900 (open), 0x0A00 (reading failed), 0x0100 (the line
 * does not fit).
 */
int KLIBFileGetLine(const char *szFile, const char *szPattern, char *szBuf, int cbBuf,
                    int flags);

/*
 * Adds the key and value pairs of section szSection of szFile to the caller's hash
 * (*ppHash must exist; it may be moved, the new pointer is stored there). Comment
 * lines are not special inside a section ("#k=v" is stored under "#k"); lines that
 * do not split at "=" are skipped; a later key overwrites an earlier one. A missing
 * section adds nothing and sets no code. Returns the hash's nItem afterwards; -1
 * with 0x0D00 (NULL argument), 0x0200, 0x0900 (open), 0x0A00 (reading failed), or
 * the hash's code when a store fails.
 */
int KLIBFileGetSection(const char *szFile, const char *szSection, PKLIBSZHASH *ppHash);

/*
 * Adds key and value pairs of szFile to the caller's hash: the key is the first
 * non-empty token before a character of szSep, the value the trimmed rest of the
 * line. Comment lines and lines without a separator after the key are skipped.
 * Without pWanted (or with an empty list) every pair is stored, later ones
 * overwriting; with keys in pWanted only those, the first occurrence winning, and
 * reading stops once all were found. pWanted is not changed. Returns the hash's
 * nItem; -1 with 0x0D00 (NULL file, hash address or separators), 0x0200, 0x0900,
 * 0x0A00 (reading failed).
 */
int KLIBFileGetKeys(const char *szFile, PKLIBSZLIST pWanted, PKLIBSZHASH *ppHash,
                    const char *szSep);

/*
 * Tests the value of szKey in szFile against szExpected, ignoring ASCII case.
 * Returns 1 equal, 0 different, iDefault when the key is absent; 0 for a NULL
 * argument or a failed read (logged; the reader's code stays: a file that cannot be
 * read never gives the default).
 */
int KLIBFileCheckKeyValue(const char *szFile, const char *szKey, const char *szExpected,
                          int iDefault);

/*
 * 1 when szLine (one line, not changed) is a key line of szKey: not a comment, and
 * its first non-empty text before an "=" (the whole line without "="), trimmed,
 * equals szKey byte for byte. 0 otherwise; 0 with 0x0D00 for a NULL argument.
 */
int KLIBFileLineKeyMatch(const char *szLine, const char *szKey);

/*
 * 1 when szPattern occurs in szLine as flags ask (OP_MATCH_HEAD: at its start;
 * else OP_MATCH_TAIL: at the end of its text before the LF; else anywhere), with
 * OP_MATCH_NOCASE after UTF-8 upper-casing both. A comment line never matches; an
 * empty pattern matches every other line. 0 otherwise; 0 with 0x0D00 (NULL
 * argument, negative flags) or 0x0200.
 */
int KLIBFileLineMatch(const char *szLine, const char *szPattern, int flags);

/*
 * 1 when the first cbLine bytes of szLine form a section header: "[" first and "]"
 * as the last byte that is not white space. 0 otherwise (also for NULL).
 */
int KLIBFileIsSection(const char *szLine, int cbLine);

/*
 * 1 when the first cbLine bytes of szLine are the header of section szSection:
 * "[" szSection "]" followed only by white space (case-sensitive, no blanks inside
 * the brackets). 0 when not; -1 with 0x0D00 for a NULL line or name.
 */
int KLIBFileMatchSection(const char *szLine, int cbLine, const char *szSection);

/* ---- Key writers (safe rewrite) ----------------------------------------------- */

/*
 * Sets szKey to szValue in szFile, written with the line format szFormat (a printf
 * format taking the key and the value as two strings; NULL: "%s=%s\n"). The first
 * key line is replaced (its key text kept exactly as written), later key lines of
 * the key are dropped, comments are kept; without a key line the line is added at
 * the end. A missing file is created holding the one line (owned by the process,
 * mode 0644, or 0600 for a file that holds secrets (the main settings file, the
 * account password files, the rsync secrets, the network backup sets); never the
 * umask's), written beside its name and put in place whole; a file that another
 * process creates meanwhile is rewritten instead. Returns 1; -1 with 0x0D00 (NULL
 * argument; LF or CR in key or value; a key that cannot be read back, see above; a
 * format that does not take exactly two texts), 0x0900, 0x2700, 0x0B00, 0x2800.
 */
int KLIBFileSetKeyValue(const char *szFile, const char *szKey, const char *szValue,
                        const char *szFormat);

/*
 * Applies two caller-owned hashes to szFile in one rewrite: the first key line of
 * each key of pDelete (may be NULL) is dropped, the first key line of each key of
 * pSet is replaced by the formatted pair, and keys of pSet not found are added at
 * the end in the hash's slot order. Comments (also indented) are copied. Keys used
 * are removed from the hashes (added keys stay in pSet): free them afterwards and
 * do not reuse their contents. A missing file is created (mode 0644, owned by the
 * caller's real user and group), put in place whole. Returns the number of lines
 * dropped, replaced and added (the file is rewritten also for 0); -1 with 0x0D00
 * (NULL file or pSet; LF or CR in a key or value of pSet; a key of pSet that cannot
 * be read back), 0x0200, 0x0900, 0x2700, 0x0B00, 0x2800.
 */
int KLIBFileSetKeys(const char *szFile, PKLIBSZHASH pSet, PKLIBSZHASH pDelete,
                    const char *szFormat);

/*
 * Removes every key line of szKey from szFile (comments never match). Returns the
 * number of lines removed; 0 with 0x2000 when there was none (the file untouched);
 * -1 with 0x0D00, 0x0900 (also a missing file), 0x2700, 0x0B00, 0x2800.
 */
int KLIBFileRemoveKey(const char *szFile, const char *szKey);

/*
 * Replaces every occurrence of szOld by szNew in every line of szFile (comments
 * included), left to right, never overlapping and never rescanning inserted text.
 * Returns the number of replacements; 0 with 0x2000 when there was none (the file
 * untouched); -1 with 0x0D00 (NULL argument, empty szOld, LF or CR in szOld or
 * szNew), 0x0900 (also a missing file), 0x2700, 0x0A00, 0x0B00, 0x2800.
 */
int KLIBFileReplaceSubStr(const char *szFile, const char *szOld, const char *szNew);

/*
 * Sets szKey in /etc/korainfo.conf with the format "%s=\"%s\"\n" under LOCK_KORAINFO
 * held exclusive (waiting up to 5 seconds). Returns 0; -1 with 0x0D00 (refused
 * before the lock is taken: as KLIBFileSetKeyValue refuses), the lock's code
 * (0x0400 after the timeout), the setter's code, or 0x0500 when the release failed.
 */
int KORAINFOSetKeyValue(const char *szKey, const char *szValue);

/*
 * Writes szPrefix followed by "<pid>-<n>" into szBuf (cbBuf bytes), n being a
 * process-wide counter from 0 that advances on every call with valid arguments.
 * Returns 0; -1 (no code) for a NULL argument, a negative size, or when the name
 * and its NUL do not fit (the buffer is then cleared).
 */
int KLIBFileGetTempName(const char *szPrefix, char *szBuf, int cbBuf);

/* unlink(2) of szPath; its result returned unchanged (errno set by unlink). */
int KLIBFileUnlink(const char *szPath);

/* ---- Line and section writers ------------------------------------------------- */

/*
 * Inserts szLine (given without LF) into szFile before the first line that
 * KLIBFileLineMatch accepts with flags (the last with OP_FIND_LAST), or after it
 * with OP_FIND_PREFIX; after a last line without LF an LF is added first. Without a
 * pattern the line goes first, or with OP_FIND_PREFIX is appended in place (see
 * "Appending" below; owner and mode untouched; an LF is added first when the last
 * line lacks one). A missing file is created holding the line, written beside its
 * name and put in place whole (a file that another process creates meanwhile is
 * used instead). Returns 1; 0 with 0x2000 when the pattern matches no line (the
 * file untouched); -1 with 0x0D00 (NULL file or line, negative flags, LF or CR in
 * the line), 0x0900, 0x2700, 0x0A00, 0x0B00 (also a full disk), 0x2800. The file is
 * unchanged after -1, except as "Appending" says.
 *
 * Appending (here and in ErrKLIBFileAddSection): other programs append to the same
 * files, so the file is opened with O_APPEND and each addition goes out in one
 * write(2): concurrent appenders never lose or split each other's lines. Root's
 * appenders also hold the file's lock for the call, a lock only root can take
 * (mode 0600): for the account files of /etc (passwd, shadow, subuid; group,
 * gshadow, subgid) the account lock LOCK_PW or LOCK_GR their other writers hold
 * (a further hold when the caller holds it already; no "<file>.lock" there, a name
 * the system's account tools read as their own; -1 with 0x0400 at once, nothing
 * written, for a caller that holds a later lock of the table and not that one,
 * such as LOCK_GR for /etc/passwd, which would take it out of the table's order,
 * and for one that holds the auto-block list open while another process holds
 * that account lock: it would wait for it out of order, a list's locks coming
 * after the table's),
 * else "<file>.lock" beside the file when only root writes in its directory (the
 * lock the file's settings writers take too; "/etc/rsyncd.conf.lock" for
 * /etc/rsyncd.secrets), else a file of /tmp/lock/ that stands for it; they
 * wait for it up to 30 s (then 0x0400), so what they check first (the file's last
 * byte, whether the section exists) still holds when they write, and no flock that
 * another user holds on the file stops them. A caller that is not root holds the
 * flock of the file itself instead (waited for up to 30 s, then the append goes on
 * without it). When the write or its fsync fails, the call cuts back the
 * bytes it wrote itself, and only while the file still ends with them; when another
 * writer has appended since, nothing is cut (that would remove the other writer's
 * text) and the partial addition stays before it. -1 with 0x0B00 either way.
 */
int KLIBFileAddLine(const char *szFile, const char *szPattern, const char *szLine,
                    int flags);

/*
 * Replaces the first line of szFile that KLIBFileLineMatch accepts with flags (the
 * last with OP_FIND_LAST) by szLine (given without LF), or deletes it when szLine is
 * NULL; exactly one line changes. A missing file is created holding szLine (empty
 * for NULL). Returns 1; 0 with 0x2000 when no line matches (the file untouched); -1
 * with 0x0D00 (NULL file or pattern, negative flags, LF or CR in the line), 0x0900,
 * 0x2700, 0x0A00, 0x0B00, 0x2800. The file is unchanged after -1.
 */
int KLIBFileSetLine(const char *szFile, const char *szPattern, const char *szLine,
                    int flags);

/*
 * Appends section szSection (header "[name]" and the pairs of pHash, in slot order,
 * in szFormat, NULL: "%s=%s\n") to the end of the existing file szFile, in place
 * (owner and mode untouched; see "Appending" above). An LF goes first when the file
 * is empty or its last line lacks one. Returns 1; 0 when the section exists already
 * (file unchanged, no code; of several processes adding one section at once, one
 * adds it); -1 with 0x0D00 (NULL argument; LF or CR in the name or in a key or value
 * of pHash; a format that is not a pair format taking exactly two texts), 0x0900
 * (also a missing file, which is not created), 0x0A00, 0x0B00 (also a full disk).
 */
int ErrKLIBFileAddSection(const char *szFile, const char *szSection, PKLIBSZHASH pHash,
                          const char *szFormat);

/*
 * KLIBFileModifySection with flags 1: rewrites section szSection with the pairs of
 * pHash, renamed to szNewName when not NULL. Returns 1; 0 with 0x2000 when the
 * section is absent (the file untouched); -1 with 0x0D00 (NULL pHash among others)
 * or a code of KLIBFileModifySection.
 */
int ErrKLIBFileSetSection(const char *szFile, const char *szSection,
                          const char *szNewName, PKLIBSZHASH pHash, const char *szFormat);

/*
 * Rewrites every header of section szSection in place: with flags bit 0 set the
 * header (named szNewName when given) and the pairs of pHash (may be NULL: header
 * only) in szFormat are written, with bit 0 clear the section is deleted; the old
 * body's pairs and blank lines are dropped, its comment lines ("#" or ";" in column
 * 0) kept after the new pairs. The body ends at the next line starting with "["
 * (well-formed header or not), where the section reader ends it. Returns 1; 0 with
 * 0x2000 when the section is absent (the file untouched); -1 with 0x0D00 (NULL file
 * or section, LF or CR in szSection; when writing also LF or CR in szNewName or a
 * key or value, or a format that is not a pair format taking exactly two texts),
 * 0x0900, 0x2700, 0x0A00, 0x0B00, 0x2800. The file is unchanged after -1.
 */
int KLIBFileModifySection(const char *szFile, const char *szSection,
                          const char *szNewName, PKLIBSZHASH pHash, int flags,
                          const char *szFormat);

#ifdef __cplusplus
}
#endif
#endif /* KORA_FILE_H */
