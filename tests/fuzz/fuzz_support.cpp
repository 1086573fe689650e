// fuzz_support.cpp - the private directory and file helper of fuzz_support.hpp.
#include "fuzz_support.hpp"
#include <fcntl.h>
#include <unistd.h>
#include <system_error>

namespace kora::fuzz {
namespace {

// Built once by the function-local static in private_dir(); its destructor runs at process exit.
struct PrivateDir {
	std::filesystem::path path;
	PrivateDir() {
		// Memory-backed where the machine has it: the writers sync every file.
		std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
		                                 ? std::filesystem::path("/dev/shm")
		                                 : std::filesystem::temp_directory_path();
		// mkdtemp fills in the XXXXXX in place, through the string's writable data.
		std::string pattern = (base / "kora-fuzz-XXXXXX").string();
		check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp of the private directory");
		path = pattern;
	}
	~PrivateDir() {
		std::error_code ignored;
		// The error_code overload keeps a failed removal from throwing out of a destructor at
		// exit.
		std::filesystem::remove_all(path, ignored);
	}
};

// Only borrowed and never copied, so it names the input of the run in progress.
const uint8_t *g_input = nullptr;
size_t g_input_size = 0;

}  // namespace

void note_input(const uint8_t *data, size_t size) {
	g_input = data;
	g_input_size = size;
}

void print_noted_input() {
	if (g_input == nullptr)
		return;
	std::fprintf(stderr, "fuzz input (%zu bytes, hex):\n", g_input_size);
	// Prints 32 bytes a line, and the last line ends at the last byte. For 40 bytes that gives
	// lines of 32 and 8.
	for (size_t i = 0; i < g_input_size; ++i)
		std::fprintf(stderr, "%02x%s", g_input[i], i % 32 == 31 || i + 1 == g_input_size ? "\n" : "");
}

const std::filesystem::path &private_dir() {
	static PrivateDir dir;
	return dir.path;
}

std::string write_file(const char *name, std::string_view bytes) {
	std::string path = (private_dir() / name).string();
	// O_TRUNC replaces the previous input's file. O_NOFOLLOW refuses a symlink at that path.
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	check(fd >= 0, "open of the input file");
	// One write call must take all the bytes, so a short write stops the run.
	check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write of the input file");
	check(::close(fd) == 0, "close of the input file");
	return path;
}

}  // namespace kora::fuzz
