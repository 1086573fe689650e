// device_server.hpp - the FUSE file system that serves one sandbox's devices.
//
// Its root holds mtd0 ... mtd7 (the flash partitions the table has), md0 (when an
// md table was given), and three files for tests: `chip` (the whole chip, read
// only), `log` (every device operation, one a line: "PID PROGRAM DEVICE OPERATION
// ARGUMENTS = RESULT") and `faults` (write rules to arm them, read them back).
// Every file is served with direct I/O, so each read, write and control reaches
// the server as the program made it.
#pragma once

#include "devices.hpp"

namespace kora::devices {

// Serves `devices` on the FUSE connection `fuse_fd` (already mounted) until it is
// unmounted. 0, or -1 after a message on standard error.
int serve_devices(Devices &devices, int fuse_fd);

}  // namespace kora::devices
