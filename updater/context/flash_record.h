// flash_record.h - what an update run has actually done to the flash: whether the
// saved copy of every partition (b@ckup) is complete, and for each partition of the
// layout whether its geometry was set anew, it was erased, it was written, and its
// FIS directory entry was rewritten. The end of the run restores from this record
// and only what it names; a failure that changed nothing restores nothing.
//
// A stage marks a step just BEFORE it issues it: a control, an erase or a write that
// fails half way may still have changed the flash, and the record must never claim
// less than happened.
#pragma once

#include <cstdint>

#include <array>

#include "context/flash_layout.h"

namespace kora::updater {

// One partition of the layout (by its index in gPatchInfo) during this run.
struct PartitionTouch {
	bool geometry_changed = false;     // its kernel partition got a new offset or size
	bool erased = false;               // an erase was issued on it
	bool written = false;              // data was written to it
	bool fis_entry_rewritten = false;  // its FIS directory entry was rewritten
	bool unlocked = false;             // the run unlocked it ...
	bool was_locked = false;           // ... and it was write-protected (or not to be told) then
	// The flash range that its erases and writes covered (the geometry in force
	// then; the hull when there were several): other partitions whose old bytes lay
	// there have lost them too.
	uint32_t start = 0;
	uint32_t size = 0;

	bool content_changed() const noexcept { return erased || written; }
	bool any() const noexcept { return geometry_changed || content_changed() || fis_entry_rewritten; }
};

class FlashRecord {
 public:
	// A fresh record for a layout of `partitions` partitions: nothing touched, no
	// saved copy.
	void reset(int partitions) noexcept;
	int partitions() const noexcept { return partitions_; }

	// Every partition has been saved into b@ckup, whole.
	void mark_backup_complete() noexcept { backup_complete_ = true; }
	bool backup_complete() const noexcept { return backup_complete_; }

	// Marks for partition `index` of the layout. An index outside the layout is a
	// fault of the caller: it is remembered as an untracked change, after which no
	// rollback can trust the record (see untracked()).
	void mark_geometry_changed(int index) noexcept;
	void mark_erased(int index, uint32_t start, uint32_t size) noexcept;
	void mark_written(int index, uint32_t start, uint32_t size) noexcept;
	void mark_fis_entry_rewritten(int index) noexcept;
	// The run is about to unlock partition `index`; `lock_state` is its protection
	// then (partition_lock_state: 1, 0, -1). The first unlock of the run counts:
	// later ones find it unlocked by the run itself.
	void mark_unlocking(int index, int lock_state) noexcept;

	// The partition's record; an untouched one for an index outside the layout.
	const PartitionTouch &touch(int index) const noexcept;
	bool anything_touched() const noexcept;
	// Something was changed that the record could not place.
	bool untracked() const noexcept { return untracked_; }

 private:
	PartitionTouch *slot(int index) noexcept;
	void cover(int index, uint32_t start, uint32_t size) noexcept;

	std::array<PartitionTouch, UPDT_MAX_PATCHINFO> touches_{};
	int partitions_ = 0;
	bool backup_complete_ = false;
	bool untracked_ = false;
};

}  // namespace kora::updater
