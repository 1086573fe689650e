// signal_log.cpp - starting, stopping and reading the signal recorder.
#include "support/signal_log.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/appliance.hpp"

namespace kora::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);

[[noreturn]] void run_child(int input, const std::string &program, const std::string &pid_file,
                            const std::string &log) {
	if (dup2(input, STDIN_FILENO) < 0)
		_exit(126);
	execl(program.c_str(), program.c_str(), pid_file.c_str(), log.c_str(), nullptr);
	_exit(127);
}

// True once the pid file holds `pid`.
bool pid_file_names(const std::string &pid_file, pid_t pid) {
	std::string text = ReadFile(pid_file);
	return !text.empty() && std::stol(text) == pid;
}

}  // namespace

SignalRecorder::SignalRecorder(const std::string &pid_file, const std::string &log,
                               const std::string &install_as)
    : log_(log) {
	std::string program = KORA_SIGNAL_RECORDER_PATH;
	if (!install_as.empty()) {
		WriteFile(install_as, ReadFile(program), 0755);
		program = install_as;
	}
	unlink(pid_file.c_str());
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		throw std::runtime_error("signal recorder: pipe failed");
	pid_ = fork();
	if (pid_ == 0)
		run_child(fds[0], program, pid_file, log);
	close(fds[0]);
	pipe_ = fds[1];
	if (pid_ < 0)
		throw std::runtime_error("signal recorder: fork failed");
	auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
	while (!pid_file_names(pid_file, pid_)) {
		int status = 0;
		if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
			pid_ = -1;
			throw std::runtime_error("signal recorder did not start for " + pid_file);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
}

SignalRecorder::~SignalRecorder() {
	if (pid_ > 0)
		Stop();
	if (pipe_ >= 0)
		close(pipe_);
}

std::vector<int> SignalRecorder::Stop() {
	if (pipe_ >= 0) {
		close(pipe_);
		pipe_ = -1;
	}
	if (pid_ > 0) {
		int status = 0;
		while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
		}
		pid_ = -1;
	}
	return LoggedSignals(log_);
}

std::vector<int> LoggedSignals(const std::string &log) {
	std::vector<int> signals;
	std::istringstream lines(ReadFile(log));
	for (std::string line; std::getline(lines, line);)
		signals.push_back(std::stoi(line));
	return signals;
}

}  // namespace kora::test
