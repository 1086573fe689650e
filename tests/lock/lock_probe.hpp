// lock_probe.hpp - helpers for the lock tests: another process that holds a lock
// file, processes that take locks over and over or meet, and a probe that tells how a lock
// file is held right now.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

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

// Children that call `body` over and over until they are killed (by the destructor),
// the i-th starting i × `stagger_us` microseconds after the first; the constructor
// returns once each has called it once.
class Loopers {
 public:
	Loopers(int n, void (*body)(), useconds_t stagger_us = 0);
	~Loopers();
	Loopers(const Loopers &) = delete;
	Loopers &operator=(const Loopers &) = delete;

 private:
	std::vector<pid_t> pids_;
};

// Where forked processes wait for one another: each arrives, then waits until all
// have (false when they have not within 5 s). Made before the fork, in memory the
// children share.
class Meeting {
 public:
	Meeting();
	~Meeting();
	Meeting(const Meeting &) = delete;
	Meeting &operator=(const Meeting &) = delete;
	bool ArriveAndWait(int all);

 private:
	std::atomic<int> *arrived_;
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
