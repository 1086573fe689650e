// processes.cpp - the sandbox's processes read from /proc (processes.hpp).
#include "support/processes.hpp"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kora::test {

namespace {

// The state and parent of a process from /proc/<pid>/stat; false when it is gone.
// The command name may hold blanks and parentheses: the fields follow its last ')'.
bool ReadStat(pid_t pid, char *state, pid_t *parent) {
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const size_t close = text.rfind(')');
	if (close == std::string::npos)
		return false;
	std::istringstream fields(text.substr(close + 1));
	return static_cast<bool>(fields >> *state >> *parent);
}

}  // namespace

std::vector<ProcessView> ChildrenOf(pid_t parent) {
	std::vector<ProcessView> children;
	DIR *proc = opendir("/proc");
	if (proc == nullptr)
		return children;
	while (const struct dirent *entry = readdir(proc)) {
		char *end = nullptr;
		const long pid = std::strtol(entry->d_name, &end, 10);
		char state = '?';
		pid_t its_parent = 0;
		if (*end == '\0' && pid > 0 && ReadStat(static_cast<pid_t>(pid), &state, &its_parent) &&
		    its_parent == parent)
			children.push_back({static_cast<pid_t>(pid), state});
	}
	closedir(proc);
	return children;
}

int ZombiesOf(pid_t parent) {
	int zombies = 0;
	for (const ProcessView &child : ChildrenOf(parent))
		zombies += child.state == 'Z' ? 1 : 0;
	return zombies;
}

}  // namespace kora::test
