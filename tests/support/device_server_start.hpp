// device_server_start.hpp - starts and stops the sandbox's device server (the
// FUSE process behind /dev/mtdN and /dev/md0), for the launcher (--flash, --md)
// and for tests that build a flash of their own.
//
// The server is a process of the sandbox: its pid namespace ends it with the
// sandbox, and its mounts live in the sandbox's mount namespace only, so a server
// never outlives its sandbox and two sandboxes never share one.
#pragma once

#include <string>

namespace kora::sandbox {

// Starts `server` (the kora-devices program) on the given tables (an empty path:
// none) and binds each device it serves at /dev/<name>. A server already running
// in this sandbox is stopped first. Returns once the devices answer. Throws
// std::runtime_error when the server cannot be started or refuses a table.
void start_device_server(const std::string &server, const std::string &flash_table,
                         const std::string &md_table);

// Removes the devices from /dev and ends the server; nothing when none runs.
void stop_device_server();

}  // namespace kora::sandbox
