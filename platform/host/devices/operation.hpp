// operation.hpp - one call of a program on a served device: the fault that a test
// armed for it, and its line in the operation log.
#pragma once

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include <cstdint>
#include <optional>
#include <string>

#include "devices.hpp"
#include "faults.hpp"  // OpKind

namespace kora::devices {

class Operation {
 public:
	Operation(Devices &devices, fuse_req_t req, std::string device, OpKind kind);

	// Counts the call against the armed faults. Returns the errno with which the call
	// must fail (after sending SIGKILL to the caller for a kill), or 0 to go on.
	int inject();
	// The byte of this write whose bit 0 an armed fault inverts, if any.
	std::optional<int> flip_byte() const { return flip_; }
	// Appends "PID PROGRAM DEVICE KIND ARGS = RESULT" to the log; `result` is a count
	// or 0, or -errno.
	void log(const std::string &args, int64_t result);

 private:
	Devices &devices_;
	pid_t pid_;
	std::string device_;
	OpKind kind_;
	std::optional<int> flip_;
	const char *injected_ = nullptr;  // what the fault did, for the log
};

// "0x1f000" for log arguments.
std::string hex(uint64_t value);

}  // namespace kora::devices
