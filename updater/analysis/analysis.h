/*
 * analysis.h - the pieces of the package analysis (analyze.cpp runs them in order):
 * the version files, the preparations chosen by the installed build, the room on
 * the system partition (RAID array or disk partition through sfdisk) and the
 * migration flags.
 */
#ifndef KORA_UPDATER_ANALYSIS_ANALYSIS_H
#define KORA_UPDATER_ANALYSIS_ANALYSIS_H

#include <stdint.h>

/*
 * 1 when the system partition holds extractsize KB (llExtractKb) and 10240 KB of
 * head room, else 0; also 0 when its capacity cannot be determined (the RAID array
 * unreadable or not running, sfdisk not started, failing or printing nothing).
 * The capacity: /dev/md0's device size on a RAID model, else partition 1 of
 * /dev/hda (361431 KB for the legacy layout).
 */
int IsSysPartitionSufficient(int64_t llExtractKb);

/*
 * 1 when the disk has the legacy layout: partition 3 of /dev/hda starts beyond
 * sector 1333331 and partition 1 (llSectors1) holds exactly 273042 or 530082
 * sectors. Else 0 (also when partition 3 cannot be read).
 */
int IsSysPartitionResizeable(int64_t llSectors1);

/*
 * Partition iPart of szDisk ("hda" or "/dev/hda") as sfdisk lists it: returns its
 * size in 512-byte sectors and stores its start sector and type id through puStart
 * and puType (either may be NULL). -1 for a NULL disk, iPart <= 0, a command that
 * does not fit its buffer, an sfdisk that cannot be started, prints no line or
 * exits with a failure, and a line whose fields are missing or not numbers. The
 * boot flag sfdisk lists after a bootable partition's device ("*") is passed over.
 */
int64_t RCPartitionConfigs(int iPart, const char *szDisk, unsigned int *puStart,
                           unsigned int *puType);

/*
 * Raises the migration flags of gUpdateState that the installed build iBuild needs
 * (it never clears one): the steps' flags from the step table
 * (migrate/migration_steps.h) and the database step's choices. 0; -1 when the interface list or bond0_mtu, which decide
 * fBondMtu, cannot be read (logged): the caller must not go on without that step
 * decided.
 */
int UPDTSetMigrationFlags(int iBuild);

#ifdef __cplusplus
namespace kora::updater {

/* The function name and source file of the analysis's messages. */
inline constexpr const char *kAnalyzeFunction = "ErrUPDTIAnalyze_WholeSystem";

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_ANALYSIS_ANALYSIS_H */
