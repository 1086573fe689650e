// fuzz_support.hpp - what every fuzz target shares: a check that stops the run with
// the reason (libFuzzer then saves and prints the input), and a private temporary
// directory for targets whose reader takes a path.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kora::fuzz {

// Notes the input being run, for check() to print. Targets that run inside the
// appliance sandbox call it first: the crash file libFuzzer writes there is gone
// when the sandbox ends, so the input must reach the log.
void note_input(const uint8_t *data, size_t size);
// Prints the noted input (if any) to stderr as hex.
void print_noted_input();

// Stops the run when `holds` is false: a failed differential check counts as a
// crash, so the input is kept and printed like one.
inline void check(bool holds, const char *what) {
	if (holds)
		return;
	std::fprintf(stderr, "fuzz check failed: %s\n", what);
	print_noted_input();
	std::abort();
}

// The input as text without its first NUL (readers of C strings see only that).
inline std::string as_text(const uint8_t *data, size_t size) {
	std::string text(reinterpret_cast<const char *>(data), size);
	text.resize(std::char_traits<char>::length(text.c_str()));
	return text;
}

// A directory of this process alone (mkdtemp, mode 0700, in /dev/shm when there), removed with what it
// holds when the process ends; created once per run, reused by every input.
const std::filesystem::path &private_dir();

// Writes `bytes` to `name` inside private_dir() (replacing it) and returns its path.
std::string write_file(const char *name, std::string_view bytes);

}  // namespace kora::fuzz
