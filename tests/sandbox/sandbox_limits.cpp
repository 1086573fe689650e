// sandbox_limits.cpp - control groups that bound a sandbox (sandbox_limits.hpp).
#include "sandbox/sandbox_limits.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kora::sandbox {

namespace {

// One mounted hierarchy: where, its root, and its controllers ("" for v2).
struct Hierarchy {
	std::string mount_point;
	std::string root;
	std::string options;  // v1 super options ("rw,memory"); v2: "cgroup2"
	bool v2 = false;
};

std::vector<Hierarchy> mounted_hierarchies() {
	std::vector<Hierarchy> result;
	std::ifstream info("/proc/self/mountinfo");
	std::string line;
	while (std::getline(info, line)) {
		std::istringstream fields(line);
		std::string id, parent, devno, root, point, word;
		fields >> id >> parent >> devno >> root >> point;
		while (fields >> word && word != "-") {
		}
		std::string type, source, options;
		fields >> type >> source >> options;
		if (type == "cgroup" || type == "cgroup2")
			result.push_back({point, root, options, type == "cgroup2"});
	}
	return result;
}

bool has_option(const std::string &options, const std::string &name) {
	std::istringstream words(options);
	std::string word;
	while (std::getline(words, word, ','))
		if (word == name)
			return true;
	return false;
}

// The launcher's group in a hierarchy: "ID:controllers:path" lines of
// /proc/self/cgroup, v1 by controller, v2 by its empty list.
std::string own_group(const std::string &controller, bool v2) {
	std::ifstream in("/proc/self/cgroup");
	std::string line;
	while (std::getline(in, line)) {
		size_t first = line.find(':'), second = line.find(':', first + 1);
		if (first == std::string::npos || second == std::string::npos)
			continue;
		std::string controllers = line.substr(first + 1, second - first - 1);
		if (v2 ? controllers.empty() : has_option(controllers, controller))
			return line.substr(second + 1);
	}
	return "";
}

bool write_value(const std::string &path, const std::string &value) {
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
	int err = errno;
	close(fd);
	errno = err;
	return ok;
}

// The parent directory of a new group in `h` for `controller`, "" when none.
std::string parent_dir(const Hierarchy &h, const std::string &controller) {
	std::string own = own_group(controller, h.v2);
	if (own.empty() || own.compare(0, h.root.size(), h.root) != 0)
		return "";
	std::string below = h.root == "/" ? own : own.substr(h.root.size());
	return h.mount_point + (below == "/" ? "" : below);
}

}  // namespace

void SandboxLimits::create(pid_t launcher, std::vector<std::string> *warnings) {
	struct Limit {
		const char *controller;
		const char *v1_file;
		const char *v2_file;
		std::string value;
		bool *applied;
	} limits[] = {
		{"memory", "memory.limit_in_bytes", "memory.max", std::to_string(kMemoryLimitBytes), &memory_},
		{"pids", "pids.max", "pids.max", std::to_string(kProcessLimit), &processes_},
	};
	std::string name = "kora-sandbox-" + std::to_string(launcher);
	for (const Hierarchy &h : mounted_hierarchies()) {
		for (Limit &limit : limits) {
			if (*limit.applied || (!h.v2 && !has_option(h.options, limit.controller)))
				continue;
			std::string parent = parent_dir(h, limit.controller);
			if (parent.empty())
				continue;
			std::string dir = parent + "/" + name;
			if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
				continue;
			int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			int procs_fd = open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
			if (parent_fd < 0 || procs_fd < 0) {
				rmdir(dir.c_str());
				if (parent_fd >= 0)
					close(parent_fd);
				if (procs_fd >= 0)
					close(procs_fd);
				continue;
			}
			groups_.push_back({parent_fd, name, procs_fd});
			// A v2 group has the file only when its parent hands the controller down.
			if (write_value(dir + "/" + (h.v2 ? limit.v2_file : limit.v1_file), limit.value))
				*limit.applied = true;
		}
	}
	if (!memory_)
		warnings->push_back("no memory limit: no writable control group with the memory controller");
	if (!processes_)
		warnings->push_back("no process limit: no writable control group with the pids controller");
}

bool SandboxLimits::enter(pid_t pid) const {
	std::string text = std::to_string(pid);
	for (const Group &group : groups_)
		if (pwrite(group.procs_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
			return false;
	return true;
}

void SandboxLimits::remove() {
	for (const Group &group : groups_) {
		close(group.procs_fd);
		// The last processes may still be leaving the group.
		for (int attempt = 0; attempt < 200; ++attempt) {
			if (unlinkat(group.parent_fd, group.name.c_str(), AT_REMOVEDIR) == 0 || errno != EBUSY)
				break;
			timespec pause{0, 1000000};
			nanosleep(&pause, nullptr);
		}
		close(group.parent_fd);
	}
	groups_.clear();
}

void SandboxLimits::forget() {
	for (const Group &group : groups_) {
		close(group.procs_fd);
		close(group.parent_fd);
	}
	groups_.clear();
}

}  // namespace kora::sandbox
