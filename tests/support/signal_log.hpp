// signal_log.hpp - a recording stand-in for the daemons the library signals through
// a pid file (support/signal_recorder.cpp): start one at the pid file's path, let
// the library signal it, stop it and read every signal it received, in order.
//
//   SignalRecorder scheduler("/var/run/scheduler.pid", "/sim/scheduler.signals");
//   KORADlnestSchedulerSignal(SIGUSR1);
//   EXPECT_EQ(scheduler.Stop(), std::vector<int>{SIGUSR1});
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kora::test {

class SignalRecorder {
 public:
	// Starts the recorder and returns once its pid file names it. With
	// `install_as`, this build's recorder is copied to that path (mode 0755) and run
	// from there, so that it is found by that program name (pidof). Throws
	// std::runtime_error when it cannot be started.
	SignalRecorder(const std::string &pid_file, const std::string &log,
	               const std::string &install_as = "");
	SignalRecorder(const SignalRecorder &) = delete;
	SignalRecorder &operator=(const SignalRecorder &) = delete;
	// Stops it when still running.
	~SignalRecorder();

	pid_t pid() const { return pid_; }
	// Ends the recorder after it has logged every signal sent to it before this
	// call, waits for it, and returns the signals it received, in order. Its pid
	// file stays and names an ended process.
	std::vector<int> Stop();

 private:
	std::string log_;
	pid_t pid_ = -1;
	int pipe_ = -1;  // the write end of the recorder's standard input
};

// The signals logged so far in a recorder's log, in order.
std::vector<int> LoggedSignals(const std::string &log);

}  // namespace kora::test
