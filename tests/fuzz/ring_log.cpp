// ring_log.cpp - fuzzes the event ring log on a damaged file: the input is the log
// file as found; a record is written into it and the log trimmed, reading its
// header, offsets and record lengths as they stand. Nothing may crash or read
// outside the file, and after a successful write the file has its magic.
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include "fuzz_support.hpp"
#include "koralog1/koralog1_internal.hpp"

using kora::fuzz::check;

namespace {

bool starts_with_magic(const std::string &path) {
	char magic[4] = {};
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	check(fd >= 0, "the log opens");
	bool found = ::read(fd, magic, sizeof magic) == 4 && std::string(magic, 4) == "KORA";
	::close(fd);
	return found;
}

}  // namespace

// The record names its acting user from USERNAME; without it the user cache at its
// fixed path would be asked, which is no part of the reader under test.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	::setenv("USERNAME", "admin", 1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 14)
		return 0;
	std::string path =
	    kora::fuzz::write_file("event.log", std::string_view(reinterpret_cast<const char *>(data), size));
	// The maximum size comes from the input's first byte, so that wraps are tried.
	int32_t max = 256 + (size > 0 ? data[0] : 0) * 16;
	kora::eventlog::set_current_max(max);
	kora::eventlog::RecordFields fields{1, 0x1234, {"fuzz", "admin", "a message", "detail"}};
	if (kora::eventlog::write_record(path.c_str(), fields).ok())
		check(starts_with_magic(path), "a written log has its magic");
	(void)kora::eventlog::trim_log(path.c_str(), max / 2);  // refused or done: both are fine here
	return 0;
}
