// run_lock.h - one updater at a time: an exclusive lock on /var/run/updater.lock,
// taken before the run writes anything (its progress line, log or flash) and held
// until the process ends, so that a second updater started meanwhile refuses
// before it touches anything the first one owns.
#pragma once

#include "core/fd.hpp"

namespace kora::updater {

// The lock file; root's own directory, never a shared one.
inline constexpr const char *kRunLockPath = "/var/run/updater.lock";

// Takes the run lock without waiting: the held descriptor (keep it open for the
// whole run; it closes on exec, so no child keeps it), or an empty one when another
// updater holds it or the lock file cannot be used (a link, not a regular file,
// unopenable): both are refused, logged with the holder's pid where it can be read.
kora::UniqueFd take_run_lock();

}  // namespace kora::updater
