/*
 * repartition.h - moving erase blocks between partitions when an image no longer
 * fits its partition, and the check that the resulting layout can be written
 * before anything is. Shared by both flash types.
 */
#ifndef KORA_UPDATER_FLASH_REPARTITION_H
#define KORA_UPDATER_FLASH_REPARTITION_H

#include "context/flash_layout.h"

/* 1 when one of the first cRecords records has a negative iBalance, else 0. */
int UPDTNeedResize(const PATCHINFO *pRecords, int cRecords);

/*
 * Gives every short record (negative iBalance) erase blocks, one at a time, from
 * the record with the largest positive balance (the lowest index among equals;
 * never the short record itself, a fixed partition or the boot loader "RedBoot"),
 * then moves and resizes every movable record that the change reaches and marks it
 * for rewriting (fNeedUpdate 1). 0, or -1 when no donor is left ("negative
 * balance"; the records keep the blocks moved so far). Changes iBalance, iDelta,
 * ulStart, ulSize and fNeedUpdate in place; the flash is not touched.
 */
int ErrUPDTAdjustPartitionSize(PATCHINFO *pRecords, int cRecords);

#ifdef __cplusplus
#include <cstdint>

#include "core/status.hpp"

namespace kora::updater {

/*
 * Checks, before anything is written, that the records can be written as they
 * stand: every partition that is to be (re)written lies, erase-block aligned,
 * inside the flash that the old FIS directory describes and clear of every other
 * partition (its new place) and of every directory entry outside the layout; and
 * has an image in the package (`package_dir`) that is a readable regular file of
 * exactly ulDataLen bytes (more than 0) and no larger than its partition. Logs
 * what is wrong; KLIB_ERR_MALFORMED for the layout, KLIB_ERR_NO_SUCH_FILE or
 * KLIB_ERR_OPEN for an image.
 */
kora::Status check_records_writable(const PATCHINFO *records, int count,
                                    const FISDIRENTRY *old_entries, int old_count,
                                    uint32_t erase_size, const char *package_dir);

/*
 * The image of `record` in `package_dir` is a readable regular file of exactly
 * ulDataLen bytes (more than 0) that fits the partition (ulSize). Logs what is
 * wrong; KLIB_ERR_NO_SUCH_FILE, KLIB_ERR_OPEN or KLIB_ERR_MALFORMED.
 */
kora::Status check_image(const PATCHINFO &record, const char *package_dir);

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_FLASH_REPARTITION_H */
