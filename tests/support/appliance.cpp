// appliance.cpp - test helpers for the appliance sandbox.
#include "support/appliance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sandbox/kernel_shadow.hpp"
#include "sandbox/sandbox_paths.hpp"
#include "sandbox/uptime.hpp"

namespace fs = std::filesystem;

namespace kora::test {

void WriteFile(const std::string &path, const std::string &content, mode_t mode) {
	kora::sandbox::prepare_kernel_path(path);
	fs::path p(path);
	if (p.has_parent_path())
		fs::create_directories(p.parent_path());
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << content;
	out.close();
	if (!out)
		throw std::runtime_error("cannot write " + path);
	chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

bool FileExists(const std::string &path) {
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

namespace {

std::string unescape(const std::string &line) {
	std::string out;
	for (size_t i = 0; i < line.size(); ++i) {
		if (line[i] == '\\' && i + 1 < line.size()) {
			char c = line[++i];
			out += c == 'n' ? '\n' : c == '0' ? '\0' : c;
		} else {
			out += line[i];
		}
	}
	return out;
}

// "<PRI>Mmm dd hh:mm:ss TAG[PID]: MESSAGE" as the C library sends it.
SyslogLine parse_datagram(const std::string &raw) {
	SyslogLine line{-1, "", raw};
	if (raw.empty() || raw[0] != '<')
		return line;
	size_t close = raw.find('>');
	line.priority = std::stoi(raw.substr(1, close - 1)) & 7;
	std::string rest = raw.substr(close + 1);
	if (rest.size() > 16)
		rest = rest.substr(16);  // the time stamp and its blank
	size_t colon = rest.find(": ");
	if (colon != std::string::npos) {
		line.tag = rest.substr(0, colon);
		if (size_t bracket = line.tag.find('['); bracket != std::string::npos)
			line.tag.resize(bracket);
		rest = rest.substr(colon + 2);
	}
	if (!rest.empty() && rest.back() == '\n')
		rest.pop_back();
	line.message = rest;
	return line;
}

}  // namespace

std::vector<SyslogLine> SyslogLines() {
	static int serial = 0;
	std::string marker = "kora-sandbox-marker-" + std::to_string(getpid()) + "-" +
	                     std::to_string(++serial);
	openlog("kora-sandbox", 0, LOG_USER);
	syslog(LOG_DEBUG, "%s", marker.c_str());
	closelog();
	for (int tries = 0; tries < 2000; ++tries) {
		std::vector<SyslogLine> lines;
		std::ifstream in(kora::sandbox::kSyslogCapture);
		std::string raw;
		while (std::getline(in, raw)) {
			SyslogLine line = parse_datagram(unescape(raw));
			if (line.tag == "kora-sandbox" && line.message.rfind("kora-sandbox-marker-", 0) == 0) {
				if (line.message == marker)
					return lines;
				continue;
			}
			lines.push_back(line);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	throw std::runtime_error("the syslog catcher did not answer");
}

void ClearSyslog() {
	SyslogLines();  // everything sent so far has reached the file
	if (truncate(kora::sandbox::kSyslogCapture, 0) != 0)
		throw std::runtime_error("cannot clear the syslog capture");
}

std::vector<std::string> SyslogMessages() {
	std::vector<std::string> out;
	for (const auto &line : SyslogLines())
		out.push_back(line.message);
	return out;
}

bool SyslogHas(const std::string &message) {
	for (const auto &m : SyslogMessages())
		if (m == message)
			return true;
	return false;
}

bool SyslogContains(const std::string &part) {
	for (const auto &m : SyslogMessages())
		if (m.find(part) != std::string::npos)
			return true;
	return false;
}

namespace {

// Enters a new time namespace whose boot time makes sysinfo() report `uptime`
// seconds for about a second; the next child forked lives in it.
void enter_uptime_namespace(long uptime) {
	if (unshare(CLONE_NEWTIME) != 0)
		_exit(126);
	std::string text = kora::sandbox::boottime_offset_line(uptime);
	int fd = open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		_exit(126);
	close(fd);
}

}  // namespace

int RunInChild(const std::function<int()> &body, long uptime) {
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		if (uptime >= 0) {
			enter_uptime_namespace(uptime);
			pid_t inner = fork();
			if (inner != 0) {
				int st = 0;
				waitpid(inner, &st, 0);
				_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
			}
		}
		_exit(body() & 0xFF);
	}
	int st = 0;
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::vector<int> RunInChildren(int n, const std::function<int(int)> &body) {
	fflush(nullptr);
	std::vector<pid_t> children;
	for (int i = 0; i < n; ++i) {
		const pid_t pid = fork();
		if (pid == 0)
			_exit(body(i) & 0xFF);
		children.push_back(pid);
	}
	std::vector<int> statuses;
	for (pid_t pid : children) {
		int st = 0;
		while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
		}
		statuses.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
	}
	return statuses;
}

RunResult Run(const std::string &program, const std::vector<std::string> &args,
              const RunOptions &options) {
	int in[2], out[2], err[2];
	if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
		throw std::runtime_error("pipe");
	std::vector<std::string> argv_text{options.argv0.empty() ? program : options.argv0};
	argv_text.insert(argv_text.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (auto &a : argv_text)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
			_exit(126);
		if (options.uptime >= 0) {
			enter_uptime_namespace(options.uptime);
			pid_t inner = fork();
			if (inner != 0) {
				int st = 0;
				waitpid(inner, &st, 0);
				_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
			}
		}
		execv(program.c_str(), argv.data());
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	(void)!write(in[1], options.stdin_text.data(), options.stdin_text.size());
	close(in[1]);
	RunResult result;
	// Read both streams without letting either pipe fill up.
	struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	int open_streams = 2;
	while (open_streams > 0) {
		poll(fds, 2, -1);
		for (int i = 0; i < 2; ++i) {
			if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof(buf));
			if (n <= 0) {
				close(fds[i].fd);
				fds[i].fd = -1;
				--open_streams;
			} else {
				(i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
			}
		}
	}
	int st = 0;
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
	}
	result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return result;
}

std::string UpdaterPath() { return KORA_UPDATER_PATH; }

RunResult RunUpdater(const std::vector<std::string> &args, const RunOptions &options) {
	return Run(UpdaterPath(), args, options);
}

std::string ReadProgress() { return ReadFile("/tmp/update.progress"); }

}  // namespace kora::test
