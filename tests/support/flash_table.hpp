// flash_table.hpp - a flash and an md device as tests describe them, and their text
// forms: the tables the device server reads (kora-sandbox --flash / --md;
// docs/sandbox.md, "Tables").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The tables' text forms. A partition's contents go to a file in `content_dir`
// (flash-part-N.bin) that the text names; throws std::runtime_error when it cannot
// be written.
std::string FlashTableText(const FlashTable &table, const std::string &content_dir = "/sandbox");
std::string MdTableText(const MdTable &md);

}  // namespace kora::test
