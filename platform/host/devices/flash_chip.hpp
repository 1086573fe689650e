// flash_chip.hpp - the simulated flash of one sandbox: the chip's bytes, its erase
// blocks with their lock bits, and the kernel's partition table (one range a
// device), with the rules of the appliance's flash driver.
//
// Two types:
//   RedBoot NOR flash: a write can only clear bits (the stored byte becomes old AND
//     new), an erase fills 0xFF, a locked erase block refuses erase and write; the
//     FIS directory lives in the bytes of one partition and is rewritten in place
//     by the FIS-entry control; the set-geometry control moves one device.
//   The second type: 967 units of 16384 bytes, writes overwrite, and the kernel
//     keeps each partition's size and data length itself (read-table, format and
//     partition controls on /dev/mtd0).
//
// Addresses: the chip starts at `base`; a partition's start and a FIS entry's
// flash_base are chip addresses (base + offset). A device is opened on the range
// its partition has at that moment; its handle keeps that range, so a device opened
// afresh after a geometry change covers the new one.
//
// Every operation returns a count or 0 on success and -errno on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kora::devices {

enum class FlashType { kRedBoot, kSecond };

// A device's range, in chip offsets.
struct Range {
	uint64_t start = 0;
	uint64_t size = 0;
};

// One partition as the kernel's table holds it.
struct Partition {
	Range range;
	uint32_t data_length = 0;  // second type: bytes last written from the start
};

// The 28-byte record of the FIS-entry rewrite control.
struct FisUpdate {
	char name[16];
	uint32_t flash_base;
	uint32_t size;
	uint32_t data_length;
};
static_assert(sizeof(FisUpdate) == 28);

class FlashChip {
 public:
	FlashChip(FlashType type, uint32_t base, uint32_t erase_size, uint64_t chip_size);

	FlashType type() const { return type_; }
	uint32_t base() const { return base_; }
	uint32_t erase_size() const { return erase_size_; }
	const std::vector<uint8_t> &bytes() const { return bytes_; }
	std::vector<uint8_t> &bytes() { return bytes_; }
	size_t device_count() const { return parts_.size(); }
	const Partition &partition(size_t device) const { return parts_[device]; }

	// Adds the next device's partition (table order is device order).
	int add_partition(uint64_t start_address, uint64_t size, uint32_t data_length);
	// Sets the lock bit of every erase block of `range` (used when loading).
	void lock_range(const Range &range);

	// Up to `len` bytes at `off` of `range`; 0 at or past its end.
	size_t readable(const Range &range, uint64_t off, size_t len) const;
	// Writes what fits (-ENOSPC when nothing does); -EROFS when a block is locked,
	// after programming the bytes before that block.
	// `device` keeps the second type's data length.
	int64_t write(size_t device, const Range &range, uint64_t off, const uint8_t *data,
	              size_t len);
	// MEMERASE, MEMLOCK, MEMUNLOCK over {start, length} of `range` (a length of 0
	// does nothing); an erase that meets a locked block erases the blocks before it
	// and fails with -EROFS.
	int erase(const Range &range, uint32_t start, uint32_t length);
	int set_locked(const Range &range, uint32_t start, uint32_t length, bool locked);
	// MEMISLOCKED: 1 when a block of {start, length} is locked, else 0.
	int is_locked(const Range &range, uint32_t start, uint32_t length) const;

	// The appliance kernel's own controls.
	int set_geometry(size_t device, uint32_t start_address, uint32_t size);
	// The FIS directory's device (the only one that takes the FIS-entry rewrite).
	void set_fis_device(size_t device) { fis_device_ = device; }
	int rewrite_fis_entry(size_t device, const Range &directory, const FisUpdate &update);
	int read_table(uint32_t pairs[16]) const;
	int format(int32_t units);
	int divide(const int32_t units[8]);

 private:
	// -EINVAL unless {start, length} is inside `range` and, when not empty,
	// erase-block aligned.
	int check_blocks(const Range &range, uint32_t start, uint32_t length) const;
	// The first locked erase block (its number) that {chip_off, len} touches.
	std::optional<size_t> first_locked(uint64_t chip_off, uint64_t len) const;
	void track_data_length(size_t device, uint64_t off, size_t len);

	FlashType type_;
	uint32_t base_;
	uint32_t erase_size_;
	std::vector<uint8_t> bytes_;
	std::vector<uint8_t> locked_;  // one flag an erase block
	std::vector<Partition> parts_;
	std::optional<size_t> fis_device_;
};

// The second type's geometry.
inline constexpr uint32_t kUnitSize = 16384;
inline constexpr int32_t kUnitCount = 967;
inline constexpr size_t kSecondTypePartitions = 8;

// Whether the FIS entry `entry_name` (16 bytes) is the one `wanted` names: equal as
// NUL-padded names, or, for a 16-character entry name, equal in the 15 characters
// that the record can carry before its NUL.
bool fis_name_matches(const char *entry_name, const char *wanted);

}  // namespace kora::devices
