// sfdisk_listing.h - one partition's line of an "sfdisk -l -uS" listing, taken
// apart: the fields that decide the system partition's room.
#pragma once

#include <cstdint>

namespace kora::updater {

// The listing line is read into a buffer of this size (at most 63 characters).
inline constexpr int kSfdiskLineSize = 64;

struct SfdiskPartition {
	uint64_t start = 0;    // start sector, at most UINT_MAX
	uint64_t sectors = 0;  // size in 512-byte sectors, at most INT64_MAX
	uint64_t type = 0;     // partition type id (hexadecimal), at most UINT_MAX
};

// "<device> [*] <start> <end> <sectors> <type> <more>": every field present, the
// three used ones whole numbers, and the type followed by a blank or tab. The boot
// flag of a bootable partition ("*", a field of its own after the device) is passed
// over. False, *part unchanged, for any other line (also one cut by its buffer
// inside the fields used).
bool parse_sfdisk_line(const char *line, SfdiskPartition *part);

}  // namespace kora::updater
