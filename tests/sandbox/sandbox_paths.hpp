// sandbox_paths.hpp - where the sandbox keeps its own files, shared by the launcher
// and the test helpers. Nothing of the system itself reads these paths.
#pragma once

namespace kora::sandbox {

// A tmpfs of the sandbox's own, outside every appliance path.
inline constexpr const char *kStateDir = "/sandbox";
// Every datagram received on /dev/log, one a line, newlines escaped as "\n".
inline constexpr const char *kSyslogCapture = "/sandbox/syslog";

}  // namespace kora::sandbox
