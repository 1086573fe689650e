/*
 * stages.h - the stages of an update run, in the order the driver calls them, each
 * with its contract. A stage that is not built yet does nothing and says so in
 * syslog ("<name>: not built yet, nothing done"); it lives in its future home:
 * analysis/, flash/, msys/, migrate/.
 *
 * Shared rules: an input that decides a flash layout, a device or a migration step
 * and cannot be read stops the run before the flash is touched, with the code of
 * the step that read it, never a default. A stage that changes the flash marks each
 * change in the run's flash record (context/flash_record.h) just before it issues it.
 */
#ifndef KORA_UPDATER_STAGES_H
#define KORA_UPDATER_STAGES_H

#include <stddef.h>

#include "context/flash_layout.h"
#include "kora/mtd.h" /* the flash device functions the driver calls */

/* --- analysis (analysis/) --- */
/*
 * Checks the package against the installed system: 0, or the update error code of
 * the failed check (6, 7, 8, 9, 10, 12, 13, 16 or 22; an unreadable version, model
 * or setting that decides a migration step gives 6, 7, 8 or 9, a system partition
 * whose capacity cannot be determined 16). On the way it raises the migration
 * flags (on the installed system), fWriteableMigration and fRepairFisDir, and clears
 * gUseMtdDriverBuffer for installed builds up to 350. Writes only defaultfs and
 * the message file.
 */
int ErrUPDTIAnalyze_WholeSystem(void);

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

/* --- the second flash type (msys/) --- */
/*
 * Runs the rest of the update on the second flash type (msys/) and returns its code
 * (0, 15, 17, 18, 19 or 20); advances the phase letter at pchPhase (the run's
 * progress letter). Records its backup and every change in the run's flash record,
 * restores only what was touched, and keeps b@ckup when that restore does not
 * complete. Moves hda1.tgz to the data volume after success and after 20 or 17
 * alike; 18, 19 and 15 return with nothing moved or removed.
 */
int UPDTMSysUpdate(char *pchPhase);

/* --- RedBoot flash (flash/); pEntries: the FIS directory as read at the start --- */
/*
 * Writes the built-in FIS directory of the legacy model: 0 / -1 (the run ends with
 * 20). Runs before anything is saved, so on failure it puts the old directory back
 * itself.
 */
int RecoverFISDirTable_M4Tex_V284(void);
/* Builds gPatchInfo from the directory and the package's images: 0 / -1; touches nothing. */
int UPDTInitPatchInfo(FISDIRENTRY *pEntries, int cEntries);
/*
 * Saves every partition into b@ckup, progress 'P' 30, 35 ...: 0 only when every
 * partition was saved whole (the driver then marks the backup complete), else -1.
 */
int UPDTBackupOldPartition(FISDIRENTRY *pEntries, int cEntries);
/*
 * Repartitions when needed and checks that every marked partition lies inside the
 * flash, clear of the others, with a readable image that fits (else -1 with nothing
 * touched); then sets the geometry of, erases, writes, verifies and re-enters every
 * marked partition: 0 / -1, each change marked in the flash record.
 */
int UPDTDoPatch(FISDIRENTRY *pEntries, int cEntries);
/*
 * Carries out the run's rollback plan (context/rollback_plan.h) in layout order, and
 * only it: 0 when all of it was restored, -1 otherwise (the driver keeps b@ckup).
 */
int UPDTRollBack(FISDIRENTRY *pEntries, int cEntries);

/* --- migration steps before the flash writing (migrate/, run from one table) --- */
/*
 * FTP passive port range: at most 128 ports from ftplowport on (a low port that is
 * absent or not positive changes nothing). 0, or -1 when a key cannot be read or
 * written: the run then stops with 21.
 */
int UpdateFTPPassivePortRange(void);
/* The next six log their own failures, return 0 and never stop the update. */
/* "use chroot = no" after the lock-file line of /etc/rsyncd.conf; modes and owner. */
int UpdateRsyncdConf(void);
/* Base64 secrets in /etc/rsyncd.secrets; the old file stays on any failure. */
int CheckAndUpdateRsyncdSecrets(void);
/* admin a member of group smmsp (before nobody when nobody is one). */
int CheckAndUpdateSmmspGroup(void);
/* The former USB backup's keys and job become the local backup set "MyBackupSet". */
int UpdateUsbBackupToLocalBkp(void);
/* Every network backup set backs up its own share; configuration backups move into
 * each set's "@app" folder (UpdateNetBackupConfigBackup). */
int UpdateNetBackupSets(void);
void UpdateNetBackupConfigBackup(void);
/* Code-page keys as language codes; codepage_apple removed. */
int UpdateCodepageKeys(void);
/*
 * One code-page key of /etc/korainfo.conf as its language code ("enu" for an
 * absent, unreadable or unknown value); a key that holds a code already is left
 * alone. 0, or -1 when the write failed (logged).
 */
int UpdateCodepageKey(const char *szKey);

/* --- steps after the flash writing (migrate/) --- */
/* Photo directory permissions (@eaDir directories mode 777): failures are logged only. */
int UpdatePhotoEaDirPerms(void);
/*
 * Service databases, with the database server's tools (started by the driver
 * before): photo tables, media database drop, dumps into <volume>/.@pgsql_upgrade,
 * index rebuild, as the database flags ask. The tools' results are not looked at:
 * always 0. (A negative result would end the run with 21 at once, no rollback.)
 */
int UPDTUpgradeDatabases(void);
/*
 * Configuration migration (migrate/config/, one step a file, run in a fixed order
 * by their flags): -1 when a failure that counts occurred (a removal, the FTP
 * accounts or the /writeable copy of the first seven steps: the run rolls the flash
 * back and ends with 17); every step runs whatever an earlier one gave. While the
 * run has eth0's MTU lowered it reads the user's MTU from the run context, and a
 * moved MTUValue becomes the value the end of the run puts back. The FTP accounts
 * step (3) is not built yet.
 */
int UPDTUpdateConfig(void);

#endif /* KORA_UPDATER_STAGES_H */
