// operation.cpp - faults and the operation log of the device server.
#include "operation.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace kora::devices {

namespace {

// The log keeps the newest operations: past this size the oldest half goes.
constexpr size_t kLogLimit = 4u << 20;

// Whether `pid` is a process this server may signal: one of its sandbox's (the
// kernel reports 0 for a caller outside the server's pid namespace), and neither
// the sandbox's init nor the server itself.
bool may_signal(pid_t pid) { return pid > 1 && pid != getpid(); }

void append_bounded(std::string &log, const std::string &line) {
	log += line;
	if (log.size() <= kLogLimit)
		return;
	size_t cut = log.find('\n', log.size() - kLogLimit / 2);
	log.erase(0, cut == std::string::npos ? log.size() : cut + 1);
}

// The caller's program name, from its /proc entry ("?" once it is gone). The
// comm files stay open, one a caller, so that each look is one pread: the name
// read is the current one (a shell that opened a device may have become dd since).
std::string program_name(pid_t pid) {
	static std::unordered_map<pid_t, int> comm_files;
	auto it = comm_files.find(pid);
	for (int attempt = 0; attempt < 2; ++attempt) {
		if (it == comm_files.end()) {
			if (comm_files.size() >= 256) {  // callers come and go: start afresh
				for (auto &[unused, fd] : comm_files)
					close(fd);
				comm_files.clear();
			}
			char path[64];
			snprintf(path, sizeof(path), "/proc/%d/comm", static_cast<int>(pid));
			int fd = open(path, O_RDONLY | O_CLOEXEC);
			if (fd < 0)
				return "?";
			it = comm_files.emplace(pid, fd).first;
		}
		char name[32];
		ssize_t n = pread(it->second, name, sizeof(name) - 1, 0);
		if (n > 0) {
			std::string text(name, static_cast<size_t>(n));
			if (text.back() == '\n')
				text.pop_back();
			for (char &c : text)  // one word in the log
				if (c == ' ')
					c = '_';
			return text;
		}
		close(it->second);  // that process is gone; the pid may be another's now
		comm_files.erase(it);
		it = comm_files.end();
	}
	return "?";
}

// The parent of `pid` from its /proc stat line; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
	FILE *file = fopen(path, "re");
	if (file == nullptr)
		return 0;
	char line[512];
	bool read = fgets(line, sizeof(line), file) != nullptr;
	fclose(file);
	const char *end = read ? strrchr(line, ')') : nullptr;  // the name may hold blanks
	int parent = 0;
	if (end == nullptr || sscanf(end + 1, " %*c %d", &parent) != 1)
		return 0;
	return parent;
}

// `pid` or its nearest ancestor running `program`; 0 when there is none.
pid_t self_or_ancestor_running(pid_t pid, const std::string &program) {
	for (int depth = 0; pid > 1 && depth < 16; ++depth, pid = parent_of(pid))
		if (program_name(pid) == program)
			return pid;
	return 0;
}

}  // namespace

std::string hex(uint64_t value) {
	char text[24];
	snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
	return text;
}

Operation::Operation(Devices &devices, fuse_req_t req, std::string device, OpKind kind)
    : devices_(devices), pid_(fuse_req_ctx(req)->pid), device_(std::move(device)), kind_(kind) {}

int Operation::inject() {
	std::optional<FaultAction> action = devices_.faults.next(kind_, device_);
	if (!action)
		return 0;
	switch (action->kind) {
	case FaultAction::Kind::kErrno:
		injected_ = "injected";
		return action->value;
	case FaultAction::Kind::kFlip:
		flip_ = action->value;
		injected_ = "bit flipped";
		return 0;
	case FaultAction::Kind::kKill:
		if (!may_signal(pid_)) {
			injected_ = "kill refused: the caller is not the sandbox's";
			return EPERM;
		}
		injected_ = "caller killed";
		// The program first: it must not see its helper die and go on.
		if (!action->program.empty())
			if (pid_t program = self_or_ancestor_running(pid_, action->program); program > 0 && may_signal(program))
				kill(program, SIGKILL);
		kill(pid_, SIGKILL);
		return EINTR;
	}
	return 0;
}

void Operation::log(const std::string &args, int64_t result) {
	std::string line = std::to_string(pid_) + " " + program_name(pid_) + " " + device_ + " " +
	                   op_name(kind_) + (args.empty() ? "" : " " + args) + " = ";
	if (result < 0) {
		const char *name = strerrorname_np(static_cast<int>(-result));
		line += name != nullptr ? name : std::to_string(result);
	} else {
		line += std::to_string(result);
	}
	if (injected_ != nullptr)
		line += std::string(" (") + injected_ + ")";
	append_bounded(devices_.log, line + "\n");
}

}  // namespace kora::devices
