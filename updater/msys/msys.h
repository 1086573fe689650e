/*
 * msys.h - the update path of the second flash type: 967 units of 16384 bytes
 * divided into the 8 partitions of the standard layout, the division read and
 * changed through the kernel's controls on /dev/mtd0, each partition written
 * through its own device /dev/mtd0 ... /dev/mtd7. UPDTMSysUpdate (stages.h) runs
 * the steps below in order.
 */
#ifndef KORA_UPDATER_MSYS_MSYS_H
#define KORA_UPDATER_MSYS_MSYS_H

#include <stdint.h>

#include "kora/mtd.h" /* FISDIRENTRY */

/* The partitions of this flash type: those of the standard layout. */
#define UPDT_MSYS_PARTITIONS 8

/*
 * Fills 8 entries (zero-filled first) from the kernel's partition table: entry i
 * gets the name of layout record i, the kernel's size and data length, and as
 * flash_base the sizes of the partitions before it. 8, or -1 (logged): /dev/mtd0
 * cannot be opened or asked, the layout is not the standard one, or the table does
 * not describe whole units within the 967.
 */
int UPDTMSysGetPartitionInfo(FISDIRENTRY *pEntries);

/*
 * Builds gPatchInfo from the entries (as the RedBoot path does, without the name
 * lookup; entry i belongs to record i) with gEraseBlockSize 16384. 0, or -1 when
 * the arguments are wrong, an image cannot be looked at, or the data of all
 * partitions needs 968 units or more.
 */
int UPDTMSysInitPatchInfo(FISDIRENTRY *pEntries, int cEntries);

/*
 * Re-divides the flash when an image does not fit (every partition is then
 * written, those without an image in the package with the old data of their saved
 * copy, proved against its mark first), else writes the partitions whose image is
 * in the package, with dd. Everything that will be written is checked before
 * anything changes.
 * *pfRepartitioned becomes 1 once the flash is re-divided. 0 / -1; every change
 * marked in the run's flash record before it is issued.
 */
int UPDTMSysDoPatch(FISDIRENTRY *pEntries, int cEntries, int *pfRepartitioned);

/*
 * Formats the flash (967 units) and divides it into 8 partitions of prgUnits[i]
 * units each. cUnits must be 8. 0 / -1 (logged).
 */
int UPDTMSysFormat(const int32_t *prgUnits, int cUnits);

/*
 * Carries out the run's rollback plan: the old division again (when the flash was
 * re-divided, or the plan restores a geometry), then every partition that the plan
 * names (all of them after a new division) given back its old data from the saved
 * copy in b@ckup, every copy proved against its mark before the first change, each
 * partition read back against the mark's digest. pEntries: the entries read at the
 * start. 0, or -1 at the first failure.
 */
int UPDTMSysRollBack(FISDIRENTRY *pEntries, int cEntries, int fRepartitioned);

#ifdef __cplusplus
namespace kora::updater {

class SavedCopy;

/*
 * The kernel's table as it stands (8 pairs {size, data length}), unchecked: what a
 * restore compares with the old one. False (logged under func) when it cannot be read.
 */
bool read_msys_table(const char *func, uint32_t (&pairs)[2 * UPDT_MSYS_PARTITIONS]);

/*
 * The old flash put back whole from a saved copy marked in use that has proved
 * itself, its mark holding the 8 old entries: the old division (formatted and
 * divided again when the kernel's table is not it, or holds data a write cannot
 * shorten back), then every partition whose data or data length is not the old one
 * (read against the mark's digest) given its old data from the proved copy and read
 * back against the mark's digest (three attempts). True when all of it is back;
 * false (logged) at the first failure.
 */
bool restore_saved_msys_flash(const SavedCopy &copy);

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_MSYS_MSYS_H */
