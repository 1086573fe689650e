// device_controls.hpp - the controls (ioctl) of the served flash and md devices.
#pragma once

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include "devices.hpp"
#include "flash_chip.hpp"  // Range

namespace kora::devices {

// What a control arrived with.
struct ControlCall {
	unsigned int request;
	void *arg;        // the caller's argument, an address in the caller
	const void *in;   // the record passed in (in_size bytes)
	size_t in_size;
	size_t out_size;  // the room for the record passed out
	bool writable;    // the descriptor was opened for writing
};

// Answers a control on flash device `device` opened on `range`.
void answer_flash_control(Devices &devices, fuse_req_t req, size_t device, const Range &range,
                          const ControlCall &call);
// Answers a control on the md device.
void answer_md_control(Devices &devices, fuse_req_t req, const ControlCall &call);

}  // namespace kora::devices
