// msys_copy.h - one partition of the second flash type written from its start and
// read back, three attempts as on RedBoot flash: an image of the package with dd
// (read back against the image), or the old data of a proved saved copy by this
// process (read back against the mark's digest).
#pragma once

#include <cstdint>
#include <string>

namespace kora::updater {

class SavedCopy;

// An image that one partition is written from.
struct PartitionSource {
	std::string path;    // the image
	uint64_t bytes = 0;  // its size: the partition's data length afterwards
};

// Writes `source` onto /dev/mtd<index> with dd (logged "szCmd=[...]") and reads
// those bytes back against the image, up to three attempts. A source of 0 bytes
// writes nothing. True on success; false (logged under `func`) after the third
// failed attempt or for a command that does not fit.
bool write_partition_from(const char *func, int index, const PartitionSource &source);

// Writes the old data of partition `part` of the proved saved `copy` (its first data
// length bytes) onto /dev/mtd<index> and reads it back against the mark's digest, up to
// three attempts: the kernel's data length then is the old one. No data writes
// nothing. True on success; false (logged under `func`).
bool write_partition_from_copy(const char *func, int index, const SavedCopy &copy, int part);

}  // namespace kora::updater
