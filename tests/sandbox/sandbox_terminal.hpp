// sandbox_terminal.hpp - the command's terminal: a pseudo-terminal of the
// sandbox's own in place of the caller's.
//
// A descriptor of the caller's terminal handed into the sandbox would let root
// inside change that terminal, whatever its session: its settings (echo off, raw
// mode, kept after the sandbox ends) and its window size (the caller's shell then
// gets SIGWINCH). So when standard input, output or error is a terminal, the
// launcher opens a pseudo-terminal with the caller's settings and size, gives the
// sandbox its slave in place of each of them, and relays between the two: typed
// bytes in (the caller's terminal is raw meanwhile, so that the sandbox's terminal
// echoes and edits lines as the caller's would), output out, and the caller's
// window size in when it changes. Nothing goes the other way: what the command
// does to its terminal stays with that terminal. See docs/sandbox.md.
#pragma once

#include <termios.h>

namespace kora::sandbox {

class TerminalRelay {
 public:
	TerminalRelay() = default;
	TerminalRelay(const TerminalRelay &) = delete;
	TerminalRelay &operator=(const TerminalRelay &) = delete;
	~TerminalRelay();

	// Opens the pseudo-terminal when standard input, output or error is a terminal.
	// True when there is none (nothing to relay: active() stays false); false with
	// errno when one cannot be opened.
	bool open();
	bool active() const { return master_ >= 0; }

	// In the sandbox's first process, before anything else: the slave in place of
	// each standard descriptor that is a terminal (the others stay), the
	// pseudo-terminal's own descriptors closed.
	void attach_child() const;

	// In the launcher once the sandbox's first process runs: relays until every
	// process of the sandbox has closed the pseudo-terminal (they all end with the
	// sandbox), then puts the caller's terminal back as it was.
	void relay();

 private:
	void make_caller_raw();
	void restore_caller();
	void copy_window_size() const;

	int master_ = -1;
	int slave_ = -1;
	int input_ = -1;   // standard input, when it is a terminal
	int output_ = -1;  // the caller's terminal that output goes to
	bool raw_ = false;
	struct termios saved_ {};
};

// In the command's process: when one of its standard descriptors is a terminal
// (the sandbox's own), makes it the controlling terminal of a session of its own,
// so that the keys that signal (Ctrl-C) reach the command.
void take_terminal();

}  // namespace kora::sandbox
