// progress_writer.cpp - progress lines of one run, through the locked progress file
// writer of the report files.
#include "context/progress_writer.h"

#include "report/report.h"

namespace kora::updater {

void ProgressWriter::report(int value) noexcept {
	// The result is ignored on purpose: the progress file is informative only.
	(void)UPDTWriteProgress(phase_, value);
	last_phase_ = phase_;
	last_value_ = value;
}

void ProgressWriter::advance(int value) noexcept {
	if (last_phase_ != phase_ || last_value_ != value)
		report(value);
}

void ProgressWriter::enter(char phase, int value) noexcept {
	phase_ = phase;
	report(value);
}

void ProgressWriter::finish(int code) noexcept { report(-code); }

}  // namespace kora::updater
