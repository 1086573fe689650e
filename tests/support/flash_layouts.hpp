// flash_layouts.hpp - the tests' own description of each flash layout of the
// appliance: the partitions' names, places and sizes, written apart from the
// product's table so that the tests check the product against an independent copy.
// Every flash fixture and the demo's flash tables derive from these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/flash_table.hpp"

namespace kora::test {

// The standard layout's 8 partitions on a 4 MiB RedBoot chip at 0xFFC00000 with
// 64 KiB erase blocks, the FIS directory on /dev/mtd7 ("FIS Directory").
FlashTable StandardFlash();
// The standard layout's names and order in 92 KiB of 4 KiB erase blocks (RedBoot
// locked): few operations a run, for walking every one of them.
FlashTable TinyStandardFlash();
// The small-flash edition's flash: 6 partitions on a 2 MiB chip at 0xFFE00000, laid
// out as that model's built-in FIS directory, the directory on /dev/mtd5.
FlashTable SmallFlash();
// The second type: 8 partitions of `units` units each (16384 bytes a unit), named
// as the standard layout's.
FlashTable SecondTypeFlash(const std::vector<int> &units);
// Partitions of the given names and sizes laid one after the other from `base`
// (mtd0, mtd1 ...), on a chip that ends with the last; the FIS directory on the last.
FlashTable ConsecutiveFlash(uint32_t base, uint32_t erase_size,
                            const std::vector<std::pair<std::string, uint32_t>> &parts);

// The demo appliance's flash (scripts/demo): the standard layout with RedBoot
// locked, or (`second`) the second type holding the standard layout in 243 units
// with the data lengths of an installed system.
FlashTable DemoFlash(bool second);

}  // namespace kora::test
