// flash.hpp - fixtures for the sandbox's flash and md devices: build a flash (and
// an md device) from a table, served by the sandbox's device server at /dev/mtdN
// and /dev/md0, then read back a partition, the FIS directory or the whole chip,
// arm faults and read the operation log. See docs/sandbox.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kora/mtd.h"

namespace kora::test {

enum class FlashType { kRedBoot, kSecond };

struct FlashPart {
	std::string name;                     // at most 16 characters
	uint32_t start = 0;                   // chip address (base + offset)
	uint32_t size = 0;                    // whole erase blocks
	std::string contents;                 // written at its start; the rest reads 0xFF
	bool locked = false;                  // lock bit set on each of its erase blocks
	std::optional<uint32_t> data_length;  // FIS entry / second-type table; default:
	                                      // the contents' size (the directory: its own)
};

struct FlashTable {
	FlashType type = FlashType::kRedBoot;
	uint32_t erase_size = 0x10000;    // RedBoot; the second type's unit is 16384
	uint32_t base = 0;                // chip address of the first byte
	uint32_t chip_size = 0;           // 0: up to the end of the last partition
	std::vector<FlashPart> parts;     // /dev/mtd0, /dev/mtd1 ...
	int fis_device = -1;              // device that gets the FIS directory of `parts`
	std::vector<std::string> faults;  // rules armed from the start (see InjectFault)
};

struct MdTable {
	bool running = true;              // false: every md control answers ENODEV
	int level = 1;
	int size_kib = 0;                 // GET_ARRAY_INFO size
	int raid_disks = 2;
	uint64_t dev_size = 0;            // BLKGETSIZE64
	uint32_t resync[3] = {0, 0, 0};   // flag, first counter, second counter
};

// The standard layout's 8 partitions on a 4 MiB RedBoot chip at 0xFFC00000 with
// 64 KiB erase blocks, the FIS directory on /dev/mtd7 ("FIS Directory").
FlashTable StandardFlash();
// The second type: 8 partitions of `units` units each (16384 bytes a unit).
FlashTable SecondTypeFlash(const std::vector<int> &units);

// The tables' text forms (what kora-sandbox --flash / --md read); contents go to
// files under /sandbox that the text names.
std::string FlashTableText(const FlashTable &table);
std::string MdTableText(const MdTable &md);

// Starts the sandbox's device server with this flash and, when given, md device;
// a server already running is replaced (its devices, log and faults go).
void BuildDevices(const FlashTable &flash, const std::optional<MdTable> &md = std::nullopt);
// Only an md device.
void BuildMd(const MdTable &md);

// A partition's bytes as its device reads them now.
std::string ReadPartition(int device);
// The FIS directory on `device`: its entries up to the first starting with 0xFF.
std::vector<FISDIRENTRY> ReadFisDirectory(int device);
// A directory entry's name as text.
std::string EntryName(const FISDIRENTRY &entry);
// The whole chip.
std::string ReadChip();
// The second flash type's partition table as the kernel reports it (through the
// platform seam on /dev/mtd0): 8 pairs {size, data length}. Throws when it cannot.
std::vector<uint32_t> ReadPartitionTable();
// Arms a fault rule: "KIND DEVICE CALL ACTION" (kinds open read write erase getinfo
// lock unlock geometry fisentry readtable format partition arrayinfo getsize
// resync regioncount islocked; DEVICE mtdN, md0 or *; CALL n or *; ACTION "errno N",
// "flip [BYTE]" or "kill [PROGRAM]"). Throws when the server refuses it.
void InjectFault(const std::string &rule);
// The operation log: "PID PROGRAM DEVICE KIND ARGS = RESULT" lines.
std::string DeviceLog();
// The log's lines that contain `part`.
std::vector<std::string> DeviceLogLines(const std::string &part);

}  // namespace kora::test
