// fuzz_support.cpp - the private directory and file helper of fuzz_support.hpp.
#include "fuzz_support.hpp"
#include <fcntl.h>
#include <unistd.h>
#include <system_error>

namespace kora::fuzz {
namespace {

struct PrivateDir {
	std::filesystem::path path;
	PrivateDir() {
		// Memory-backed where the machine has it: the writers sync every file.
		std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
		                                 ? std::filesystem::path("/dev/shm")
		                                 : std::filesystem::temp_directory_path();
		std::string pattern = (base / "kora-fuzz-XXXXXX").string();
		check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp of the private directory");
		path = pattern;
	}
	~PrivateDir() {
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
};

}  // namespace

const std::filesystem::path &private_dir() {
	static PrivateDir dir;
	return dir.path;
}

std::string write_file(const char *name, std::string_view bytes) {
	std::string path = (private_dir() / name).string();
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	check(fd >= 0, "open of the input file");
	check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write of the input file");
	check(::close(fd) == 0, "close of the input file");
	return path;
}

}  // namespace kora::fuzz
