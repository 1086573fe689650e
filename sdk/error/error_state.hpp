// error_state.hpp - access to the one process-wide error state for the files of
// this area (setters, getters, stack printers).
#pragma once

#include "kora/error.h"

namespace kora {

// The state itself: zero at start, changed only by KLIBErrorSet/KLIBErrorSetCode.
KLIBERRORSTATE &error_state() noexcept;

}  // namespace kora
