// sandbox_limits.hpp - the memory and process limits of one sandbox.
//
// Each sandbox gets a control group of its own below the launcher's, in every
// hierarchy that has the memory or the pids controller (cgroup v1 or v2), with
// a memory limit and a process limit; its init joins them before it makes
// anything, so every process of the sandbox and every tmpfs page it writes
// counts. Eight sandboxes side by side cannot exhaust the machine. The groups are
// removed when the sandbox has ended. The sandbox cannot change its own limits: it
// has no cgroup namespace of its own and no capability over the host's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kora::sandbox {

// Limits of one sandbox.
inline constexpr uint64_t kMemoryLimitBytes = uint64_t{2} << 30;
inline constexpr int kProcessLimit = 1024;

class SandboxLimits {
 public:
	// Makes the groups for the launcher `launcher`; a hierarchy where that fails is
	// left out and named in `warnings`. The groups are held by descriptors: the
	// sandbox's root replaces the launcher's too (they share a mount namespace).
	void create(pid_t launcher, std::vector<std::string> *warnings);
	// Moves `pid` into every group made; false (with errno) on failure.
	bool enter(pid_t pid) const;
	// Removes the groups; their processes have all ended.
	void remove();
	// Closes the descriptors in a forked process (the sandbox's init), which must
	// hold nothing of the host's.
	void forget();
	// Whether a memory and a process limit apply.
	bool complete() const { return memory_ && processes_; }

 private:
	// One group made: its parent directory and name, and its cgroup.procs.
	struct Group {
		int parent_fd;
		std::string name;
		int procs_fd;
	};
	std::vector<Group> groups_;
	bool memory_ = false;
	bool processes_ = false;
};

}  // namespace kora::sandbox
