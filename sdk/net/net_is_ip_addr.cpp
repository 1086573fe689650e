// net_is_ip_addr.cpp - KORANetIsIPAddr: whether text is an acceptable IPv4 host
// address (a unicast address of classes A to C, not loopback, not a broadcast).
#include <cstdint>

#include "core/export.hpp"
#include "kora/net.h"
#include "net/ip_text.hpp"

namespace {

bool is_host_address(const uint32_t parts[4]) {
	int32_t first = static_cast<int32_t>(parts[0]);
	return first >= 1 && first <= 223 && first != 127 && parts[1] <= 255 && parts[2] <= 255 &&
	       parts[3] <= 254;
}

}  // namespace

bool kora::net::is_host_ip(const char *text) noexcept {
	uint32_t parts[4] = {0, 0, 0, 0};
	int count = 0;
	return text != nullptr && split_ip(text, parts, &count).ok() && is_host_address(parts);
}

extern "C" KORA_EXPORT int KORANetIsIPAddr(const char *szIP) {
	if (!kora::net::is_host_ip(szIP)) {
		(void)KORA_FAIL(kora::Status::Fail(KLIB_ERR_NOT_IP));
		return 0;
	}
	return 1;
}
