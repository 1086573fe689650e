// flash.hpp - fixtures for the sandbox's flash and md devices: build a flash (and
// an md device) from a table, served by the sandbox's device server at /dev/mtdN
// and /dev/md0, then read back a partition, the FIS directory or the whole chip,
// arm faults and read the operation log. See docs/sandbox.md. The layouts are in
// flash_layouts.hpp, the tables and their text in flash_table.hpp, the server's
// starter in device_server_start.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kora/mtd.h"
#include "support/flash_layouts.hpp"
#include "support/flash_table.hpp"

namespace kora::test {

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
