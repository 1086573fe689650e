// md_member.cpp - fuzzes the reader of an md array member's status files, given a
// member directory "dev-sdb3" whose "state" file holds the input up to its first
// NUL and whose "slot" file holds the rest: a member read names its device and has
// the state its words give; a member refused sets the error.
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/raid.h"

using kora::fuzz::check;

namespace {

// The first line as the reader's 32-byte buffer holds it.
std::string first_line(std::string_view file) {
	size_t lf = file.find('\n');
	size_t length = lf == std::string_view::npos ? file.size() : lf + 1;
	std::string line(file.substr(0, std::min(length, size_t{31})));
	return line.substr(0, line.find('\0'));
}

// The state the words give; -1 when the slot decides and its file is empty.
int expected_state(const std::string &state, std::string_view slot_file) {
	std::string slot = first_line(slot_file);
	if (state.find("faulty") != std::string::npos)
		return KORA_RAID_DISK_FAULTY;
	if (state.find("error") != std::string::npos)
		return KORA_RAID_DISK_ERROR;
	if (state.find("in_sync") != std::string::npos)
		return KORA_RAID_DISK_IN_SYNC;
	if (state.find("spare") != std::string::npos)
		return slot_file.empty()                      ? -1
		       : slot.find("none") != std::string::npos ? KORA_RAID_DISK_SPARE
		                                                : KORA_RAID_DISK_SPARE_SLOT;
	return KORA_RAID_DISK_IN_SYNC;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 12)
		return 0;
	std::string_view input(reinterpret_cast<const char *>(data), size);
	size_t nul = input.find('\0');
	std::string_view state = input.substr(0, nul);
	std::string_view slot = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
	static const std::string dir = [] {
		std::string d = (kora::fuzz::private_dir() / "dev-sdb3").string();
		check(::mkdir(d.c_str(), 0700) == 0, "the member directory");
		return d;
	}();
	kora::fuzz::write_file("dev-sdb3/state", state);
	kora::fuzz::write_file("dev-sdb3/slot", slot);
	PKORARAIDDISK disk = nullptr;
	if (KORARaidDiskCreate(dir.c_str(), &disk) != 0) {
		check(KLIBErrorGet() != 0 && disk == nullptr, "a refused member sets the error");
		check(state.empty() || expected_state(first_line(state), slot) == -1, "only an empty file is refused");
		return 0;
	}
	check(std::strcmp(disk->szDev, "/dev/sdb3") == 0, "the device is the directory's");
	check(disk->iState == expected_state(first_line(state), slot), "the state its words give");
	std::free(disk);
	return 0;
}
