// uptime.cpp - the boot-time offset of a time namespace with a given uptime.
#include "sandbox/uptime.hpp"

#include <time.h>

namespace kora::sandbox {

std::string boottime_offset_line(long uptime) {
	constexpr long long kNs = 1000000000LL;
	struct timespec now;
	clock_gettime(CLOCK_BOOTTIME, &now);
	// One millisecond past (uptime - 1) seconds: sysinfo() says `uptime` until
	// another 999 ms have gone.
	long long target = (uptime - 1) * kNs + 1000000LL;
	long long offset = target - (now.tv_sec * kNs + now.tv_nsec);
	long long sec = offset / kNs, nsec = offset % kNs;
	if (nsec < 0) {
		nsec += kNs;
		sec -= 1;
	}
	return "boottime " + std::to_string(sec) + " " + std::to_string(nsec) + "\n";
}

}  // namespace kora::sandbox
