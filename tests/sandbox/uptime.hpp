// uptime.hpp - the boot-time offset that makes a new time namespace report a given
// uptime, shared by the launcher (--uptime) and the test helpers (RunInChild).
#pragma once

#include <string>

namespace kora::sandbox {

// The line to write to /proc/self/timens_offsets after unshare(CLONE_NEWTIME) so
// that processes forked afterwards see sysinfo() report exactly `uptime` seconds
// for about a second (sysinfo rounds a partial second up).
std::string boottime_offset_line(long uptime);

}  // namespace kora::sandbox
