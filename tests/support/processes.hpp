// processes.hpp - the processes of the sandbox as /proc shows them, for tests that
// check that a call leaves no child behind (no zombie, nothing still running).
#pragma once

#include <sys/types.h>

#include <vector>

namespace kora::test {

struct ProcessView {
	pid_t pid;
	char state;  // as /proc/<pid>/stat shows it: 'R', 'S', 'Z' ...
};

// The processes whose parent is `parent` right now.
std::vector<ProcessView> ChildrenOf(pid_t parent);

// How many of them are zombies (ended, never waited for).
int ZombiesOf(pid_t parent);

}  // namespace kora::test
