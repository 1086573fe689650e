// progress_writer.h - the one writer of an update run's progress lines. It owns the
// phase letter ('A' analysis, 'P' flash writing, 'C' configuration, 'R' result), so
// that a phase changes in one visible place and a failure leaves the letter where
// the run stopped; the last line carries that letter with the negated code.
#pragma once

namespace kora::updater {

class ProgressWriter {
 public:
	// A run starts in phase 'A'.
	ProgressWriter() noexcept = default;

	// Writes the current phase with `value`. A line that cannot be written is lost
	// and the update goes on (the writer never blocks on the reader's lock).
	void report(int value) noexcept;
	// Writes the current phase with `value` unless that is the line written last:
	// for values computed over and over (bytes written), so that the file is
	// rewritten only when what it says changes.
	void advance(int value) noexcept;
	// Moves to `phase`, then writes it with `value`.
	void enter(char phase, int value) noexcept;
	// The last line of a run: the current phase with the negated update error code.
	void finish(int code) noexcept;

	char phase() const noexcept { return phase_; }
	// The letter itself, for the second flash type's update path, which by its
	// interface receives the letter's address and advances it; the writer's later
	// lines carry whatever letter it left there.
	char *phase_slot() noexcept { return &phase_; }

 private:
	char phase_ = 'A';
	// The line written last (lost or not): its phase ('\0' before the first) and value.
	char last_phase_ = '\0';
	int last_value_ = 0;
};

}  // namespace kora::updater
