// sandbox_terminal.cpp - the sandbox's own pseudo-terminal and the launcher's relay
// between it and the caller's terminal (see sandbox_terminal.hpp).
#include "sandbox/sandbox_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kora::sandbox {

namespace {

constexpr int kStandard[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};

// The first standard descriptor among `order` that is a terminal, or -1.
int first_terminal(std::initializer_list<int> order) {
	for (int fd : order)
		if (isatty(fd))
			return fd;
	return -1;
}

// Writes all of `data` to `fd`; false when the terminal is gone.
bool write_all(int fd, const char *data, size_t size) {
	while (size > 0) {
		ssize_t n = write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		data += n;
		size -= static_cast<size_t>(n);
	}
	return true;
}

// A signalfd for SIGWINCH (blocked from here on), or -1.
int window_changes() {
	sigset_t winch;
	sigemptyset(&winch);
	sigaddset(&winch, SIGWINCH);
	sigprocmask(SIG_BLOCK, &winch, nullptr);
	return signalfd(-1, &winch, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

TerminalRelay::~TerminalRelay() {
	restore_caller();
	for (int fd : {master_, slave_})
		if (fd >= 0)
			close(fd);
}

bool TerminalRelay::open() {
	input_ = first_terminal({STDIN_FILENO});
	output_ = first_terminal({STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO});
	if (output_ < 0)
		return true;
	struct termios settings {};
	struct winsize size {};
	bool have_settings = tcgetattr(output_, &settings) == 0;
	bool have_size = ioctl(output_, TIOCGWINSZ, &size) == 0;
	if (openpty(&master_, &slave_, nullptr, have_settings ? &settings : nullptr,
	            have_size ? &size : nullptr) != 0)
		return false;
	for (int fd : {master_, slave_})
		fcntl(fd, F_SETFD, FD_CLOEXEC);
	return true;
}

void TerminalRelay::attach_child() const {
	if (!active())
		return;
	for (int fd : kStandard)
		if (isatty(fd))
			dup2(slave_, fd);
	close(slave_);
	close(master_);
}

void TerminalRelay::make_caller_raw() {
	// Started in the background (`&`), the launcher leaves the terminal to the
	// foreground job: it would be stopped (SIGTTOU, SIGTTIN) changing or reading it.
	if (input_ >= 0 && tcgetpgrp(input_) != getpgrp())
		input_ = -1;
	if (input_ < 0 || tcgetattr(input_, &saved_) != 0)
		return;
	struct termios raw = saved_;
	cfmakeraw(&raw);
	raw_ = tcsetattr(input_, TCSANOW, &raw) == 0;
}

void TerminalRelay::restore_caller() {
	if (raw_)
		tcsetattr(input_, TCSADRAIN, &saved_);
	raw_ = false;
}

void TerminalRelay::copy_window_size() const {
	struct winsize size {};
	if (ioctl(output_, TIOCGWINSZ, &size) == 0)
		ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalRelay::relay() {
	if (!active())
		return;
	close(slave_);  // the sandbox holds it now: its last close ends the relay
	slave_ = -1;
	int winch = window_changes();
	make_caller_raw();
	fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
	std::string typed;  // read from the caller, not yet taken by the pseudo-terminal
	bool reading = input_ >= 0, showing = true;
	char buf[4096];
	for (;;) {
		struct pollfd fds[3] = {
		    {master_, static_cast<short>(POLLIN | (typed.empty() ? 0 : POLLOUT)), 0},
		    {reading && typed.empty() ? input_ : -1, POLLIN, 0},
		    {winch, POLLIN, 0}};
		if (poll(fds, 3, -1) < 0) {
			if (errno == EINTR)  // the launcher's signals: it ends the sandbox
				continue;
			break;
		}
		if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
			ssize_t n = read(master_, buf, sizeof(buf));
			if (n > 0 && showing)
				showing = write_all(output_, buf, static_cast<size_t>(n));
			else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
				break;  // EIO: no process of the sandbox holds the terminal any more
		}
		if ((fds[0].revents & POLLOUT) && !typed.empty()) {
			ssize_t n = write(master_, typed.data(), typed.size());
			if (n > 0)
				typed.erase(0, static_cast<size_t>(n));
		}
		if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
			ssize_t n = read(input_, buf, sizeof(buf));
			if (n > 0)
				typed.assign(buf, static_cast<size_t>(n));
			else if (n == 0 || errno != EINTR)
				reading = false;
		}
		if (fds[2].revents & POLLIN) {
			struct signalfd_siginfo info;
			while (read(winch, &info, sizeof(info)) > 0) {
			}
			copy_window_size();
		}
	}
	if (winch >= 0)
		close(winch);
	restore_caller();
}

void take_terminal() {
	int terminal = first_terminal({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
	if (terminal < 0)
		return;
	setsid();
	ioctl(terminal, TIOCSCTTY, 0);
}

}  // namespace kora::sandbox
