// autoblock_list.cpp - fuzzes the walker of the auto-block list on a list as found:
// any length, any records. The first 13 bytes of the input choose the walk (mode 1
// or 3, the address, the current time, the expiry period, the start offset); the
// rest is the list file. The walk's output and changes must be those of a plain
// reading of the records: whole 8-byte records only, in order, live ones only, and
// the result telling whether a live record had the address.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "autoblock/autoblock_internal.hpp"
#include "fuzz_support.hpp"

using kora::fuzz::check;

namespace {

uint32_t word(const uint8_t *p) {
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

std::string read_all(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

struct Expected {
	std::string copied;  // mode 1's output
	std::string zeroed;  // the file after mode 3
	bool matched = false;
};

// The walk as a plain reading of the records would give it.
Expected model(const std::string &list, const AUTOBLOCKMMAPPARAM &p, uint32_t addr) {
	Expected e;
	e.zeroed = list;
	for (size_t at = 0; at + 8 <= list.size(); at += 8) {
		const int32_t t = static_cast<int32_t>(word(reinterpret_cast<const uint8_t *>(list.data() + at)));
		const uint32_t a = word(reinterpret_cast<const uint8_t *>(list.data() + at + 4));
		const bool live = static_cast<int64_t>(at) + 8 > p.cbStart && t != 0 && a != 0 &&
		                  (p.cSecExpire == 0 || static_cast<int64_t>(t) + p.cSecExpire > p.tNow);
		if (!live)
			continue;
		if (a == addr) {
			e.matched = true;
			std::memset(e.zeroed.data() + at, 0, 8);
		} else {
			e.copied.append(list, at, 8);
		}
	}
	return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 13 || size > (1 << 18))
		return 0;
	const bool zero_mode = (data[0] & 1) != 0;
	uint32_t addr = word(data + 1);
	AUTOBLOCKMMAPPARAM p{};
	p.iProt = zero_mode ? PROT_READ | PROT_WRITE : PROT_READ;
	p.iMapFlags = MAP_SHARED;
	p.iMode = zero_mode ? AUTOBLOCK_MODE_ZERO_MATCH : AUTOBLOCK_MODE_COPY_UNLESS;
	p.iLockOp = LOCK_EX | LOCK_NB;
	p.iOpenFlags = zero_mode ? O_RDWR : O_RDONLY;
	p.tNow = static_cast<int32_t>(word(data + 5));
	p.cSecExpire = static_cast<int32_t>(data[9] | (data[10] << 8)) * 3600;
	p.cbStart = (data[11] | (data[12] << 8)) * 8 - (data[0] >> 4);
	const std::string list(reinterpret_cast<const char *>(data + 13), size - 13);
	if (list.empty())
		return 0;
	const std::string path = kora::fuzz::write_file("koraIPs.deny", list);
	p.szPath = path.c_str();
	p.cbFile = static_cast<int>(list.size()) + (data[0] & 2 ? 64 : 0);  // beyond the end too

	const std::string out_path = kora::fuzz::write_file("walk.out", "");
	int out = ::open(out_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
	check(out >= 0, "the output opens");
	int result = -1;
	// The fuzzer's private list has no other user: its lock is taken as held.
	const kora::autoblock::WalkRules rules{p.cSecExpire, true};
	kora::Status st = kora::autoblock::walk(&p, rules, out, &addr, &result);
	::close(out);
	check(st.ok(), "a list that is there is walked");

	const Expected e = model(list, p, addr);
	if (zero_mode) {
		check(result == 0, "mode 3 answers 0");
		check(read_all(path) == e.zeroed, "exactly the live records of the address are zeroed");
	} else {
		check(result == (e.matched ? 0 : 1), "the result tells whether a live record matched");
		check(read_all(out_path) == e.copied, "the live records of other addresses, in order");
	}
	return 0;
}
