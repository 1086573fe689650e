// patch_records.h - one patch record filled from its partition's entry (a FIS
// directory entry, or the entry the second flash type builds from the kernel's
// partition table) and the package's image, shared by both flash types.
#pragma once

#include <cstdint>

#include "context/flash_layout.h"

namespace kora::updater {

// Fills `record` (its names set) from `entry` and its image file in the package (the
// working directory): with an image, ulDataLen is the image's size and fNeedUpdate
// 1; without, the entry's data length and 0 (logged "<func>(<line>): file [...] not
// included in the patch package "). ulStart, ulSize from the entry, iDelta 0,
// iBalance the partition's whole erase blocks (gEraseBlockSize) less *blocks, the
// blocks the data needs. False (logged under `func`) when the image cannot be
// looked at for another reason than its absence.
bool fill_patch_record(PATCHINFO &record, const FISDIRENTRY &entry, const char *func,
                       int64_t *blocks);

// `blocks` held to the 32-bit range of the records and their log lines.
int32_t clamp_blocks(int64_t blocks);

}  // namespace kora::updater
