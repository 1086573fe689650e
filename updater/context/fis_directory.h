// fis_directory.h - the RedBoot flash image (FIS) directory as an update run reads it
// at the start of the flash phase: the entries, checked to fit before any stage
// uses them, kept unchanged for the rollback (the old geometry of every partition).
#pragma once

#include <memory>
#include <string>

#include "core/status.hpp"
#include "context/flash_layout.h"
#include "kora/mtd.h" /* KORAMTDGetPartitionInfo */

namespace kora::updater {

// An entry's name as text: up to its first NUL, all 16 bytes when it has none.
std::string entry_name(const FISDIRENTRY &entry);
// True when the entry's name equals `name` ignoring ASCII case.
bool entry_name_is(const FISDIRENTRY &entry, const char *name) noexcept;
// True when a stage was handed a directory (entries and a count above 0); else logs
// "<func>(<line>): parameter error " and answers false.
bool directory_given(const char *func, const FISDIRENTRY *entries, int count);

class FisDirectory {
 public:
	// How the directory is read: the flash library's directory reader (a size query
	// with no buffer, then the entries into a buffer).
	using Reader = decltype(&KORAMTDGetPartitionInfo);

	// Reads the directory of `device` through `reader`, replacing what was held.
	// Refuses a directory that does not fit: a byte count that is not a whole number
	// of 256-byte entries or that disagrees with the entry count, or more entries
	// than the buffer sized by the query holds (logged, naming the device).
	// Ok; KLIB_ERR_READ when the reader fails; KLIB_ERR_OUT_OF_MEMORY (errno kept)
	// when the buffer cannot be had; KLIB_ERR_MALFORMED when it does not fit.
	kora::Status read(const char *device, Reader reader);

	// The entries as read (nullptr before a successful read) and their count.
	FISDIRENTRY *entries() noexcept { return entries_.get(); }
	const FISDIRENTRY *entries() const noexcept { return entries_.get(); }
	int count() const noexcept { return count_; }
	// The first entry whose name equals `name` ignoring ASCII case, or nullptr.
	const FISDIRENTRY *find(const char *name) const noexcept;
	// Logs "number of partitions = [%d]" and one line per entry: name, flash base,
	// size and data length.
	void log() const;
	// Frees the entries.
	void clear() noexcept;

 private:
	std::unique_ptr<FISDIRENTRY[]> entries_;
	int count_ = 0;
};

}  // namespace kora::updater
