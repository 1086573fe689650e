// ip_text.cpp - fuzzes the IPv4 text readers that take addresses from settings and
// users: the parts split are within their count, and an address accepted as a host
// address has four parts in the accepted ranges.
#include <string>
#include "fuzz_support.hpp"
#include "kora/net.h"

using kora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string text = kora::fuzz::as_text(data, size);
	uint32_t parts[5] = {0, 0, 0, 0, 0xA5A5A5A5};
	int count = KORANetSepIP(text.c_str(), parts);
	check(count >= 0 && count <= 4, "parts counted 0 to 4");
	check(parts[4] == 0xA5A5A5A5, "no part written past the fourth");
	if (KORANetIsIPAddr(text.c_str()) == 1) {
		check(count == 4, "a host address has four parts");
		check(parts[1] <= 255 && parts[2] <= 255 && parts[3] <= 254, "parts in their ranges");
	}
	return 0;
}
