// flash_chip.cpp - the rules of the simulated flash driver (see flash_chip.hpp).
#include "flash_chip.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace kora::devices {

namespace {

constexpr size_t kFisEntrySize = 256;

void put_le32(uint8_t *at, uint32_t value) {
	for (int i = 0; i < 4; ++i)
		at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// NOR programming only clears bits: each stored byte becomes old AND new. Eight
// bytes at a time, as this runs over every byte written.
void program_nor(uint8_t *dest, const uint8_t *data, size_t n) {
	size_t i = 0;
	for (; i + 8 <= n; i += 8) {
		uint64_t old_word, new_word;
		memcpy(&old_word, dest + i, 8);
		memcpy(&new_word, data + i, 8);
		old_word &= new_word;
		memcpy(dest + i, &old_word, 8);
	}
	for (; i < n; ++i)
		dest[i] &= data[i];
}

// Whether {off, len} lies inside `size` bytes, written so that nothing wraps.
bool inside(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

}  // namespace

bool fis_name_matches(const char *entry_name, const char *wanted) {
	size_t wanted_len = strnlen(wanted, 16);
	size_t entry_len = strnlen(entry_name, 16);
	if (wanted_len == entry_len)
		return memcmp(entry_name, wanted, wanted_len) == 0;
	return wanted_len == 15 && entry_len == 16 && memcmp(entry_name, wanted, 15) == 0;
}

FlashChip::FlashChip(FlashType type, uint32_t base, uint32_t erase_size, uint64_t chip_size)
    : type_(type), base_(base), erase_size_(erase_size), bytes_(chip_size, 0xFF),
      locked_(chip_size / erase_size, 0) {}

int FlashChip::add_partition(uint64_t start_address, uint64_t size, uint32_t data_length) {
	if (start_address < base_)
		return -EINVAL;
	uint64_t off = start_address - base_;
	if (off % erase_size_ != 0 || size % erase_size_ != 0 || !inside(off, size, bytes_.size()))
		return -EINVAL;
	parts_.push_back({{off, size}, data_length});
	return 0;
}

void FlashChip::lock_range(const Range &range) {
	for (uint64_t b = range.start / erase_size_; b < (range.start + range.size) / erase_size_; ++b)
		locked_[b] = 1;
}

std::optional<size_t> FlashChip::first_locked(uint64_t chip_off, uint64_t len) const {
	if (len == 0)
		return std::nullopt;
	for (uint64_t b = chip_off / erase_size_; b <= (chip_off + len - 1) / erase_size_; ++b)
		if (locked_[b])
			return static_cast<size_t>(b);
	return std::nullopt;
}

size_t FlashChip::readable(const Range &range, uint64_t off, size_t len) const {
	if (off >= range.size)
		return 0;
	return static_cast<size_t>(std::min<uint64_t>(len, range.size - off));
}

int64_t FlashChip::write(size_t device, const Range &range, uint64_t off, const uint8_t *data,
                         size_t len) {
	if (off >= range.size)
		return -ENOSPC;
	if (len == 0)
		return 0;
	size_t n = static_cast<size_t>(std::min<uint64_t>(len, range.size - off));
	uint64_t at = range.start + off;
	// A write that runs into a locked block programs what lies before that block
	// and then fails, as the NOR drivers do.
	std::optional<size_t> locked = first_locked(at, n);
	size_t allowed = locked ? static_cast<size_t>(*locked * erase_size_ - at) : n;
	uint8_t *dest = bytes_.data() + at;
	if (type_ == FlashType::kRedBoot) {
		program_nor(dest, data, allowed);
	} else {
		memcpy(dest, data, allowed);
		track_data_length(device, off, allowed);
	}
	return locked ? -EROFS : static_cast<int64_t>(n);
}

// A write from the partition's start sets its data length to the write's end; a
// write that continues the data (starts within it) extends it.
void FlashChip::track_data_length(size_t device, uint64_t off, size_t len) {
	if (device >= parts_.size())
		return;
	uint32_t &data_length = parts_[device].data_length;
	uint64_t end = off + len;
	if (off == 0)
		data_length = static_cast<uint32_t>(end);
	else if (off <= data_length && end > data_length)
		data_length = static_cast<uint32_t>(end);
}

// The kernel checks the range against the device first and takes a length of 0 as
// done; the driver then wants whole erase blocks.
int FlashChip::check_blocks(const Range &range, uint32_t start, uint32_t length) const {
	if (start >= range.size || length > range.size - start)
		return -EINVAL;
	if (length == 0)
		return 0;
	if (start % erase_size_ != 0 || length % erase_size_ != 0)
		return -EINVAL;
	return 0;
}

int FlashChip::erase(const Range &range, uint32_t start, uint32_t length) {
	if (int err = check_blocks(range, start, length); err != 0 || length == 0)
		return err;
	// The blocks before the first locked one are erased, then the erase fails.
	uint64_t at = range.start + start;
	std::optional<size_t> locked = first_locked(at, length);
	uint64_t allowed = locked ? *locked * erase_size_ - at : length;
	memset(bytes_.data() + at, 0xFF, static_cast<size_t>(allowed));
	return locked ? -EROFS : 0;
}

int FlashChip::is_locked(const Range &range, uint32_t start, uint32_t length) const {
	if (start >= range.size || length > range.size - start)
		return -EINVAL;
	return first_locked(range.start + start, length) ? 1 : 0;
}

int FlashChip::set_locked(const Range &range, uint32_t start, uint32_t length, bool locked) {
	if (int err = check_blocks(range, start, length); err != 0 || length == 0)
		return err;
	uint64_t first = (range.start + start) / erase_size_;
	std::fill_n(locked_.begin() + static_cast<ptrdiff_t>(first), length / erase_size_,
	            locked ? 1 : 0);
	return 0;
}

int FlashChip::set_geometry(size_t device, uint32_t start_address, uint32_t size) {
	if (type_ != FlashType::kRedBoot)
		return -ENOTTY;
	if (device >= parts_.size() || start_address < base_ || size == 0)
		return -EINVAL;
	uint64_t off = start_address - base_;
	if (off % erase_size_ != 0 || size % erase_size_ != 0 || !inside(off, size, bytes_.size()))
		return -EINVAL;
	parts_[device].range = {off, size};
	return 0;
}

// Finds the entry in the directory's bytes and patches it in place; the other
// fields and both checksums stay as they were.
int FlashChip::rewrite_fis_entry(size_t device, const Range &directory, const FisUpdate &update) {
	if (type_ != FlashType::kRedBoot || !fis_device_ || *fis_device_ != device)
		return -ENOTTY;
	for (uint64_t at = 0; at + kFisEntrySize <= directory.size; at += kFisEntrySize) {
		uint8_t *entry = bytes_.data() + directory.start + at;
		if (entry[0] == 0xFF)
			break;
		if (!fis_name_matches(reinterpret_cast<const char *>(entry), update.name))
			continue;
		put_le32(entry + 16, update.flash_base);
		put_le32(entry + 24, update.size);
		put_le32(entry + 32, update.data_length);
		return 0;
	}
	return -ENOENT;
}

int FlashChip::read_table(uint32_t pairs[16]) const {
	if (type_ != FlashType::kSecond)
		return -ENOTTY;
	for (size_t i = 0; i < kSecondTypePartitions; ++i) {
		pairs[2 * i] = static_cast<uint32_t>(parts_[i].range.size);
		pairs[2 * i + 1] = parts_[i].data_length;
	}
	return 0;
}

// Erases the whole chip and leaves it undivided: every partition empty.
int FlashChip::format(int32_t units) {
	if (type_ != FlashType::kSecond)
		return -ENOTTY;
	if (units != kUnitCount)
		return -EINVAL;
	std::fill(bytes_.begin(), bytes_.end(), 0xFF);
	std::fill(locked_.begin(), locked_.end(), 0);
	for (Partition &part : parts_)
		part = {};
	return 0;
}

// Lays the partitions out one after the other; their data lengths start at 0.
int FlashChip::divide(const int32_t units[8]) {
	if (type_ != FlashType::kSecond)
		return -ENOTTY;
	int64_t total = 0;
	for (size_t i = 0; i < kSecondTypePartitions; ++i) {
		if (units[i] < 0)
			return -EINVAL;
		total += units[i];
	}
	if (total > kUnitCount)
		return -EINVAL;
	uint64_t start = 0;
	for (size_t i = 0; i < kSecondTypePartitions; ++i) {
		uint64_t size = uint64_t{static_cast<uint32_t>(units[i])} * kUnitSize;
		parts_[i] = {{start, size}, 0};
		start += size;
	}
	return 0;
}

}  // namespace kora::devices
