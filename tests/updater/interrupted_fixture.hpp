// interrupted_fixture.hpp - updates that are cut off or end badly, on both flash
// types: the flash (an image one erase block, or one unit, too large, so that the
// update moves partitions or divides the second type anew) and the package's images,
// the flash as a run leaves it, the changes a run made to it, the new flash of a run
// that was never cut off, and a run killed once its saved copy is marked in use.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "support/flash_table.hpp"

namespace kora::test {

enum class UpdateFlash {
	kRedBoot,  // the standard layout in 92 KiB of 4 KiB erase blocks, FIS directory
	kSecond,   // the second type, 8 partitions in 13 units of 16 KiB
};

// "RedBoot", "Second".
std::string UpdateFlashName(UpdateFlash type);

// The flash staged before the update, each partition with bytes of its own.
FlashTable InterruptedFlash(UpdateFlash type);
// The package's images. RedBoot: the kernel needs 7 blocks of 4 KiB where it has 6:
// the ramdisk (3 spare) gives one and moves behind it. Second type: the kernel needs
// 3 units where it has 2; the libraries, without an image, give one and are written
// back from their saved copy, cut to their new size.
std::map<std::string, std::string> InterruptedImages(UpdateFlash type);

// The flash as a run leaves it: the chip and, on the second type, its division.
std::string FlashState(UpdateFlash type);

// A reboot: the device server started anew on the same chip, each partition's
// device where the flash now says (the FIS directory's entry of its name, or the
// second type's table; `staged` is the flash as staged), the faults gone.
void RebootFlash(UpdateFlash type, const FlashTable &staged);

// The operations that changed the flash in the device log after `from` bytes.
std::vector<std::string> ChangesSince(size_t from);

// The flash staged and the update run on it from `dir` without a fault: the new
// flash as a run that was never cut off leaves it (std::runtime_error when the run
// fails).
std::string CleanRun(UpdateFlash type, const std::string &dir);

// The flash staged, the update started from `dir` and killed (a power loss) by the
// fault rule `kill`, after the saved copy was marked in use; by default at the
// kernel's first write (RedBoot flash) or at the new division's format (the second
// type), the boot loader and the configuration partitions not yet touched. The flash
// before that run (std::runtime_error when the run was not killed so).
std::string KilledRun(UpdateFlash type, const std::string &dir, std::string kill = "");

}  // namespace kora::test
