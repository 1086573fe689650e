// autoblock_fixture.hpp - shared helpers of the auto-block tests: the settings, the
// list's records relative to now, and the block events of the system log.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <time.h>

#include <string>
#include <vector>

#include "kora/autoblock.h"
#include "support/appliance.hpp"
#include "support/block_list.hpp"
#include "support/ring_log.hpp"

namespace kora::test {

inline constexpr char kBlockList[] = "/etc/koraIPs.deny";

// /etc/korainfo.conf with the expiry days and the notify switch.
inline void WriteBlockSettings(int expire_days, bool notify = false) {
	WriteFile("/etc/korainfo.conf", "hostname=\"kora\"\nautoblock_expriedday=\"" +
	                                    std::to_string(expire_days) + "\"\nautoblock_notify=\"" +
	                                    (notify ? "yes" : "no") + "\"\n");
}

// The block events recorded in the system log, oldest first.
inline std::vector<LogRecord> BlockEvents() {
	std::vector<LogRecord> events;
	if (!FileExists("/var/log/korasys.log"))
		return events;
	for (const LogRecord &r : DecodeRingLog("/var/log/korasys.log").records)
		if (r.code == KORA_EVENT_AUTOBLOCK_ADD)
			events.push_back(r);
	return events;
}

// A walk of the whole list that zeroes the records of `address` and writes the
// change back (mode 3): AutoBlockIMmapProcess's result.
inline int WalkZeroing(const char *address) {
	AUTOBLOCKMMAPPARAM p{};
	p.iProt = PROT_READ | PROT_WRITE;
	p.iMapFlags = MAP_SHARED;
	p.iMode = AUTOBLOCK_MODE_ZERO_MATCH;
	p.iLockOp = LOCK_EX | LOCK_NB;
	p.iOpenFlags = O_RDWR;
	p.cbFile = static_cast<int>(FileSize(kBlockList));
	p.szPath = kBlockList;
	struct in_addr addr{};
	inet_pton(AF_INET, address, &addr);
	return AutoBlockIMmapProcess(&p, -1, &addr.s_addr);
}

}  // namespace kora::test
