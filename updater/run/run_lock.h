// run_lock.h - one updater at a time: an exclusive lock on /var/run/updater.lock,
// taken before the run writes anything (its progress line, log or flash) and held
// until the process ends, so that a second updater started meanwhile refuses
// before it touches anything the first one owns.
#pragma once

#include "core/fd.hpp"

namespace kora::updater {

// The lock file; root's own directory, never a shared one.
inline constexpr const char *kRunLockPath = "/var/run/updater.lock";

// The outcome of one try.
struct RunLock {
	enum class Outcome {
		kHeld,      // this run holds the lock (fd)
		kBusy,      // another updater holds it (holder_pid, 0 when unknown)
		kUnusable,  // the lock file cannot be opened or locked, or is no regular
		            // file (error: the errno, EINVAL for a file of another kind)
	};
	Outcome outcome = Outcome::kUnusable;
	kora::UniqueFd fd;     // held for the whole run; it closes on exec, so no child keeps it
	long holder_pid = 0;
	int error = 0;
};

// Takes the run lock without waiting. Never follows a link and never blocks on a
// FIFO planted at the path; logs nothing (the caller says what a refusal means).
RunLock take_run_lock();

// Says why the run does not start, in syslog and on standard error: another update
// is running (with its pid), or the lock file cannot be used (with the reason).
void report_run_lock_refused(const RunLock &lock);

}  // namespace kora::updater
