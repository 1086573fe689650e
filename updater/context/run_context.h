// run_context.h - the one update run of this process, shared by the driver and the
// stages: its progress writer, the FIS directory read at the start of the flash
// phase, the record of what was done to the flash, the rollback planned from it and
// the MTU the run lowered. The process-wide values that the stages read by name
// (gUpdateState, gszVolume, gszUpdateDir, gszDevMtdPartition, gPatchInfo ...) stay
// where they are; the context reads and shows them, it never keeps copies.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "core/fd.hpp"

#include "context/fis_directory.h"
#include "context/flash_record.h"
#include "context/progress_writer.h"
#include "context/rollback_plan.h"
#include "context/update_state.h"

namespace kora::updater {

// A saved copy of the flash marked in use (flash/saved_copy.h) as the run that holds
// it knows it: b@ckup's descriptor, opened without following a link and checked to
// be root's own, the package directory it lay in, and the mark read or written
// through that descriptor: its inode, and the SHA-256 of its text (what the record
// of the unfinished run names). Every step on the copy after its proof goes through
// `dir`, never through the path, which a user who owns the package directory may
// point elsewhere meanwhile.
struct SavedCopyHandle {
	kora::UniqueFd dir;
	std::string folder;
	dev_t mark_dev = 0;
	ino_t mark_ino = 0;
	std::array<unsigned char, 32> mark_digest{};

	bool held() const noexcept { return static_cast<bool>(dir); }
};

class RunContext {
 public:
	ProgressWriter &progress() noexcept { return progress_; }
	FisDirectory &fis() noexcept { return fis_; }
	const FisDirectory &fis() const noexcept { return fis_; }
	FlashRecord &flash() noexcept { return flash_; }
	const FlashRecord &flash() const noexcept { return flash_; }

	// The rollback the end of the run decided on; the rollback stage carries out
	// exactly this plan. Empty (nothing touched) until the driver decides.
	const RollbackPlan &rollback_plan() const noexcept { return plan_; }
	void set_rollback_plan(RollbackPlan plan) { plan_ = std::move(plan); }

	// The eth0 MTU as the user had set it, when the run set 1500 for the flash
	// writing, also when that setter failed part way ("" when it was never
	// called): the end of the run puts it back, and the configuration migration
	// must read this value, not the lowered one.
	char *saved_mtu() noexcept { return saved_mtu_; }
	const char *saved_mtu() const noexcept { return saved_mtu_; }
	static constexpr size_t kSavedMtuSize = 16;
	bool mtu_lowered() const noexcept { return saved_mtu_[0] != '\0'; }

	// The flash driver buffer (with the MTU lowered) is asked for at most once a run:
	// before the restore of an unfinished run (the analysis has not decided yet), or
	// after the analysis. Once asked for, the end of the run releases it whatever the
	// analysis decided meanwhile.
	bool driver_buffer_asked() const noexcept { return driver_buffer_asked_; }
	void set_driver_buffer_asked() noexcept { driver_buffer_asked_ = true; }

	// The saved copy this run made and marked in use; empty before the mark is set
	// (and in a group update, which saves nothing).
	SavedCopyHandle &own_copy() noexcept { return own_copy_; }

	// Views of the process-wide update state.
	UPDATESTATE &state() noexcept { return gUpdateState; }
	bool group_update() const noexcept { return gUpdateState.fGroupUpdate != 0; }
	int partitions() const noexcept { return gUpdateState.nPartitions; }

 private:
	ProgressWriter progress_;
	FisDirectory fis_;
	FlashRecord flash_;
	RollbackPlan plan_;
	SavedCopyHandle own_copy_;
	char saved_mtu_[kSavedMtuSize] = "";
	bool driver_buffer_asked_ = false;
};

// The run of this process.
RunContext &current_run() noexcept;

}  // namespace kora::updater
