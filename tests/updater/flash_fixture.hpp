// flash_fixture.hpp - an installed appliance and an update package that the package
// analysis accepts (a newer build of the same model, room on the system
// partition), the flashes they are updated on, and what a run left on the flash.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "support/appliance.hpp"
#include "support/flash.hpp"

namespace kora::test {

enum class Edition { kStandard, kSmallFlash };

// The installed system: /etc.defaults/VERSION (major 2, build 950: no migration
// step is due), the model identifier (one the small-flash edition test chooses for
// kSmallFlash), /initrd, and a system partition of 2 GiB behind the sfdisk
// stand-in.
void StageInstalledSystem(Edition edition);

// A package in `dir`: VERSION (build 960 of the same model, 1000 KB to unpack),
// hda1.tgz and the images, by file name.
void StagePackage(const std::string &dir, const std::map<std::string, std::string> &images);

// `size` bytes of an image: the same for the same seed, never a run of 0xFF.
std::string ImageBytes(size_t size, unsigned seed);

// The layouts (SmallFlash, ConsecutiveFlash, TinyStandardFlash ...) are the
// tests' own descriptions in support/flash_layouts.hpp.
// `table` with every partition filled with its own bytes (so that a partition
// restored from the wrong place shows), FIS data lengths (the second type's table's)
// to match.
FlashTable WithContents(FlashTable table);

// Runs the updater as installed in the package directory `dir`.
RunResult RunPackage(const std::string &dir);

// The same run with the updater under strace (`dir`/updater a link to the build's),
// given `strace_args`: which of its calls to trace into `log` ("" for none) and
// which to tamper with ("-e", "inject=unlinkat:error=EIO:when=1", "-P", path ...),
// the updater alone (not the programs it runs). A run killed by a tampered call
// has the status 128 + the signal.
RunResult RunPackageUnderStrace(const std::string &dir, const std::vector<std::string> &strace_args,
                                const std::string &log = "");

// The bytes at flash addresses [start, start + size) of `chip` (a ReadChip() image
// of `table`'s flash).
// The updater's calls of the system calls `calls` ("rename,unlinkat") in a run of
// RunPackageUnderStrace's log `log`, one a line as strace writes them (signals left
// out), and the ordinal of call `i` among those of its system call (1 for the
// first): what strace's "when=" counts.
std::vector<std::string> TracedCalls(const std::string &log);
int CallOrdinal(const std::vector<std::string> &calls, size_t i);
// The index in `calls` of the `occurrence`-th call (1 for the first) whose line
// starts with `start` and holds `part`; calls.size() when there is none.
size_t FindCall(const std::vector<std::string> &calls, const std::string &start, const std::string &part,
                int occurrence = 1);

std::string PartOfChip(const std::string &chip, const FlashTable &table, uint32_t start,
                       uint32_t size);

// The lines of `text` that contain `part`.
std::vector<std::string> LinesWith(const std::string &text, const std::string &part);

}  // namespace kora::test
