// signal_recorder.cpp - a stand-in daemon for tests: it writes its process id to a
// pid file and logs every signal it receives, so a test can see which signals the
// library sends to the daemons it tells about changes (the download scheduler, the
// system daemon, crond, ftpd ...).
//
//   signal_recorder PIDFILE LOG
//
// Every catchable signal is blocked before the pid file appears and taken through a
// signalfd, so none is lost or acts on the recorder: each one appends its number
// and a newline to LOG (created when missing) in one write. Signals pending at the
// same moment are taken in the kernel's order (by number), and a standard signal
// sent again while still pending is received once. The pid file is written
// beside its name and renamed into place, so a reader sees a whole id or no file.
//
// The recorder ends when its standard input reaches its end (the test closes the
// pipe): it first logs every signal still pending, so the log then holds every
// signal sent before the pipe was closed. It leaves its pid file behind (a test may
// want a pid file that names an ended process). A failure to set up ends it with
// status 125 and a message on standard error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSetupFailed = 125;

[[noreturn]] void fail(const char *what) {
	std::fprintf(stderr, "signal_recorder: %s: %s\n", what, std::strerror(errno));
	_exit(kSetupFailed);
}

bool write_all(int fd, const std::string &text) {
	size_t done = 0;
	while (done < text.size()) {
		ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

void write_pid_file(const std::string &path) {
	std::string temp = path + ".recorder";
	int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0 || !write_all(fd, std::to_string(getpid()) + "\n") || close(fd) != 0)
		fail("write the pid file");
	if (rename(temp.c_str(), path.c_str()) != 0)
		fail("rename the pid file");
}

// Logs every signal the signalfd holds now; false when it could not be read.
bool log_pending(int signals, int log) {
	struct signalfd_siginfo info;
	for (;;) {
		ssize_t n = read(signals, &info, sizeof info);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			return true;
		if (n != static_cast<ssize_t>(sizeof info))
			return false;
		if (!write_all(log, std::to_string(info.ssi_signo) + "\n"))
			return false;
	}
}

// True when standard input has reached its end (or failed).
bool input_ended() {
	char byte;
	ssize_t n;
	do {
		n = read(STDIN_FILENO, &byte, 1);
	} while (n < 0 && errno == EINTR);
	return n <= 0;
}

}  // namespace

int main(int argc, char **argv) {
	if (argc != 3) {
		std::fprintf(stderr, "usage: signal_recorder PIDFILE LOG\n");
		return 2;
	}
	sigset_t all;
	sigfillset(&all);
	if (sigprocmask(SIG_BLOCK, &all, nullptr) != 0)
		fail("block the signals");
	int signals = signalfd(-1, &all, SFD_NONBLOCK | SFD_CLOEXEC);
	int log = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (signals < 0 || log < 0)
		fail("open the signalfd or the log");
	write_pid_file(argv[1]);
	for (;;) {
		struct pollfd fds[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			fail("poll");
		}
		if (!log_pending(signals, log))
			fail("log a signal");
		if (fds[1].revents != 0 && input_ended())
			break;
	}
	return log_pending(signals, log) ? 0 : kSetupFailed;
}
