// lock_probe.hpp - helpers for the lock tests: another process that holds a lock
// file, and a probe that tells how a lock file is held right now.
#pragma once

#include <sys/types.h>

#include <string>

namespace kora::test {

// How a lock file is held, as seen from a new open file description.
enum class LockState { kFree, kShared, kExclusive };
LockState ProbeLock(const std::string &path);

// A forked process that holds `path` with the flock operation `op` until it is
// destroyed (or Release() is called). The constructor returns once it holds it.
class ForeignLock {
 public:
	ForeignLock(const std::string &path, int op);
	~ForeignLock();
	ForeignLock(const ForeignLock &) = delete;
	ForeignLock &operator=(const ForeignLock &) = delete;
	void Release();

 private:
	pid_t pid_ = -1;
	int release_fd_ = -1;
};

// Seconds since an arbitrary start, from the monotonic clock.
double Now();

// The entry of the process's lock table with mask `mask`.
struct LockEntryView {
	bool held;
	int holds;
	int op;
};
LockEntryView Entry(unsigned mask);
// True when this process's lock table holds nothing.
bool TableEmpty();

}  // namespace kora::test
