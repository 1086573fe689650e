// flash_record.cpp - the record of what an update run changed on the flash.
#include "context/flash_record.h"

#include <algorithm>

namespace kora::updater {

namespace {

const PartitionTouch kUntouched{};

}  // namespace

void FlashRecord::reset(int partitions) noexcept {
	touches_.fill(PartitionTouch{});
	partitions_ = std::clamp(partitions, 0, static_cast<int>(touches_.size()));
	backup_complete_ = false;
	untracked_ = false;
}

void FlashRecord::mark_unlocking(int index, int lock_state) noexcept {
	PartitionTouch *t = slot(index);
	if (t == nullptr || t->unlocked)
		return;
	t->unlocked = true;
	t->was_locked = lock_state != 0;  // protection not to be told counts as protection
}

PartitionTouch *FlashRecord::slot(int index) noexcept {
	if (index < 0 || index >= partitions_) {
		untracked_ = true;
		return nullptr;
	}
	return &touches_[static_cast<size_t>(index)];
}

void FlashRecord::cover(int index, uint32_t start, uint32_t size) noexcept {
	PartitionTouch *t = slot(index);
	if (t == nullptr)
		return;
	// 64-bit ends: a range that reaches the top of the 32-bit address space stays whole.
	uint64_t end = static_cast<uint64_t>(start) + size;
	if (!t->content_changed()) {
		t->start = start;
		t->size = size;
		return;
	}
	uint64_t lo = std::min<uint64_t>(t->start, start);
	uint64_t hi = std::max<uint64_t>(static_cast<uint64_t>(t->start) + t->size, end);
	t->start = static_cast<uint32_t>(lo);
	t->size = static_cast<uint32_t>(std::min<uint64_t>(hi - lo, UINT32_MAX));
}

void FlashRecord::mark_geometry_changed(int index) noexcept {
	if (PartitionTouch *t = slot(index))
		t->geometry_changed = true;
}

void FlashRecord::mark_erased(int index, uint32_t start, uint32_t size) noexcept {
	cover(index, start, size);
	if (PartitionTouch *t = slot(index))
		t->erased = true;
}

void FlashRecord::mark_written(int index, uint32_t start, uint32_t size) noexcept {
	cover(index, start, size);
	if (PartitionTouch *t = slot(index))
		t->written = true;
}

void FlashRecord::mark_fis_entry_rewritten(int index) noexcept {
	if (PartitionTouch *t = slot(index))
		t->fis_entry_rewritten = true;
}

const PartitionTouch &FlashRecord::touch(int index) const noexcept {
	if (index < 0 || index >= partitions_)
		return kUntouched;
	return touches_[static_cast<size_t>(index)];
}

bool FlashRecord::anything_touched() const noexcept {
	if (untracked_)
		return true;
	return std::any_of(touches_.begin(), touches_.begin() + partitions_,
	                   [](const PartitionTouch &t) { return t.any(); });
}

}  // namespace kora::updater
