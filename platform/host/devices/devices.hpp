// devices.hpp - the state behind every device of one sandbox: the flash chip, the
// md array, the armed faults and the operation log. The FUSE side
// (device_server.hpp), the controls (device_controls.hpp) and the operations
// (operation.hpp) all work on it; it knows none of them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device_tables.hpp"
#include "faults.hpp"
#include "flash_chip.hpp"

namespace kora::devices {

// The state behind every device of the sandbox.
struct Devices {
	std::unique_ptr<FlashChip> flash;  // none: no flash devices
	std::optional<MdArray> md;         // none: no md device
	FaultTable faults;
	std::string log;
};

}  // namespace kora::devices
