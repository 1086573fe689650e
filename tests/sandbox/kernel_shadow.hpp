// kernel_shadow.hpp - lets the sandbox hold files under /proc and /sys that the
// kernel of this machine does not have (/proc/sys/kernel/kora_hw_version ...).
//
// The directory that would hold such a file is replaced, inside the sandbox only,
// by a tmpfs that looks the same: regular files copied, links recreated and
// subdirectories bound from the real ones. The file can then be written there.
#pragma once

#include <string>

namespace kora::sandbox {

// Makes the directory of `path` writable when `path` lies under /proc or /sys,
// shadowing its nearest existing ancestor once; other paths are left alone.
// Throws std::runtime_error when a mount fails.
void prepare_kernel_path(const std::string &path);

}  // namespace kora::sandbox
