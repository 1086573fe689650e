// shared_flock.cpp - the flock of a file that other users can open: waited for
// while root holds it, never while another user does (see shared_flock.hpp).
#include "core/shared_flock.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/fd.hpp"

namespace kora {

namespace {

constexpr int kPollMs = 1;
// How often a waiter looks at who holds the lock: often enough that an outsider
// delays root by a few milliseconds, rarely enough that root's own short holds cost
// no reading of /proc/locks.
constexpr int kLookEveryMs = 10;

void sleep_ms(int ms) noexcept {
	struct timespec pause = {0, ms * 1000000L};
	while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
	}
}

// True when every user id of process `pid` (real, effective, saved, file system)
// is 0. A process that is gone, or whose status cannot be read, is not root.
bool runs_as_root(long pid) noexcept {
	if (pid <= 0)
		return false;  // outside this process's pid namespace: nobody to vouch for it
	char path[64];
	std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
	UniqueFile status(robust_fopen(path, "r"));
	if (!status)
		return false;
	char line[256];
	while (std::fgets(line, sizeof line, status.get()) != nullptr) {
		unsigned long ids[4];
		if (std::sscanf(line, "Uid: %lu %lu %lu %lu", &ids[0], &ids[1], &ids[2], &ids[3]) == 4)
			return ids[0] == 0 && ids[1] == 0 && ids[2] == 0 && ids[3] == 0;
	}
	return false;
}

}  // namespace

bool flock_held_by_outsider(int fd) noexcept {
	struct stat st;
	if (::fstat(fd, &st) != 0)
		return false;
	UniqueFile locks(robust_fopen("/proc/locks", "r"));
	if (!locks)
		return false;
	char line[256];
	while (std::fgets(line, sizeof line, locks.get()) != nullptr) {
		// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters ("1: -> FLOCK
		// ...") hold nothing and are passed over.
		char kind[16];
		long pid;
		unsigned int major_no, minor_no;
		uintmax_t inode;
		if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%" SCNuMAX, kind, &pid, &major_no,
		                &minor_no, &inode) != 5 ||
		    std::strcmp(kind, "FLOCK") != 0)
			continue;
		if (major_no == major(st.st_dev) && minor_no == minor(st.st_dev) &&
		    inode == static_cast<uintmax_t>(st.st_ino) && !runs_as_root(pid))
			return true;
	}
	return false;
}

SharedFlock take_shared_flock(int fd, int operation, int wait_ms) noexcept {
	for (int waited = 0;; waited += kPollMs) {
		if (::flock(fd, operation | LOCK_NB) == 0)
			return SharedFlock::kTaken;
		if (errno == EINTR)
			continue;
		if (errno != EWOULDBLOCK)
			return SharedFlock::kUnsupported;
		if (waited % kLookEveryMs == 0 && flock_held_by_outsider(fd))
			return SharedFlock::kHeldByOutsider;
		if (waited >= wait_ms)
			return SharedFlock::kTimedOut;
		sleep_ms(kPollMs);
	}
}

}  // namespace kora
