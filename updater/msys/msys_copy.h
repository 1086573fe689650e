// msys_copy.h - one partition of the second flash type written from its start with
// dd and read back against its source, as the RedBoot path does: three attempts.
#pragma once

#include <cstdint>
#include <string>

namespace kora::updater {

// How the dd command line is logged: "szCmd=[...]" (the writing) or
// "<func>(<line>): command=[...]" (a restore).
enum class DdLog { kSzCmd, kCommand };

// What one partition is written from.
struct PartitionSource {
	std::string path;         // the image, or the saved copy of the whole old partition
	uint64_t bytes = 0;       // bytes of it written: its data
	bool whole_file = false;  // the image itself: dd without a count
};

// Writes `source` onto /dev/mtd<index> and reads those bytes back, up to three
// attempts. The kernel's data length of the partition then is `source.bytes` (a
// saved copy gives back its old data length, never the whole partition). A source
// of 0 bytes writes nothing. True on success; false (logged under `func`) after the
// third failed attempt or for a command that does not fit.
bool write_partition_from(const char *func, int index, const PartitionSource &source, DdLog log);

}  // namespace kora::updater
