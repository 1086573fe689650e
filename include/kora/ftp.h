/*
 * ftp.h - the FTP service's chroot user list, /usr/kora/etc/ftpchroot.conf: the
 * users confined to their home folder, one name a line.
 *
 * A line starting with "#" and an empty line hold no name; names compare without
 * regard to case (the case-insensitive UTF-8 comparison of kora/unicode.h) and keep
 * the form in which they were first written. Names of domain users (with a
 * backslash) count only when the key enableduserhome of /etc/korainfo.conf is
 * "yes" in any case (absent: no).
 *
 * The writers never edit the file in place: the new list is written beside it,
 * synced, given the old file's permission bits and renamed over it (a missing list
 * is created the same way), so a reader sees the old list or the new one. A
 * rewrite that fails leaves the old file and no temporary file. Comment and empty
 * lines are dropped by the first rewrite. The writers (the add, the delete and the
 * user setter's rename) take the list's own lock, /usr/kora/etc/ftpchroot.conf.lock,
 * root's alone, from the read until the new list is in place, so no name one adds
 * is lost to another's rename; a change of several files naming the list that a
 * killed process left half made (a user's rename) is finished or undone first. A
 * caller that is not root gets 0x0300; the wait is up to 30 seconds, then 0x0400.
 * Listing takes no lock.
 */
#ifndef KORA_FTP_H
#define KORA_FTP_H

#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The chroot user list. */
#define SZF_FTP_CHROOT_LIST "/usr/kora/etc/ftpchroot.conf"

/*
 * Adds the names of the list to *ppList (an allocated list; it may move, the new
 * block is stored there), which is left unsorted: the local names in their
 * case-insensitive order (the items it held before are sorted with them), then,
 * with domain users enabled, the domain names it lacks. Returns the number of items
 * in the list afterwards (the ones it held before included); 0 when the file does
 * not exist (the list is then left sorted, mode 0x10). -1 without an error code for
 * a NULL argument, or when the work list cannot be made, the file cannot be opened
 * or read, the settings file cannot be read, or a name cannot be stored (the
 * reasons are logged).
 */
int KORAFTPEnumChrootUser(PKLIBSZLIST *ppList);

/*
 * Adds the names of pList to the file (after the names it holds, in the list's
 * order, each once). Names the file already holds (in any case) are not added
 * again and are removed from pList. A missing file is created holding every name
 * of the list (mode 0644, whatever the umask). Returns 0; -1 without an error code for a
 * NULL list; -1 with 0x0D00 (a name holding LF or CR: nothing written), 0x0300 /
 * 0x0400 (the list's lock), 0x0900 (the
 * file cannot be created or read, the temporary file not made), 0x0A00 (reading
 * failed), 0x0B00 (a write, the sync, the permission change or the close failed),
 * 0x2700 (the old file's status), 0x2800 (the rename failed).
 */
int KORAFTPAddChrootUser(PKLIBSZLIST pList);

/*
 * Removes every name of pList (in any case) from the file. A missing file is
 * success. Returns 0; -1 without an error code for a NULL list; -1 with 0x0900
 * (open, logged; the temporary file not made), 0x0300, 0x0400, 0x0A00, 0x0B00,
 * 0x2700, 0x2800 as for adding.
 */
int KORAFTPDeleteChrootUser(PKLIBSZLIST pList);

#ifdef __cplusplus
}
#endif
#endif /* KORA_FTP_H */
