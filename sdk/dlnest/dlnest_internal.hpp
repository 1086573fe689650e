// dlnest_internal.hpp - the download-service area's internal interface: the
// scheduler's signal, which the settings writer sends after a set.
#pragma once

#include "core/status.hpp"

namespace kora::dlnest {

// KORADlnestSchedulerSignal without the boundary: Ok also when there is nobody to
// signal. KLIB_ERR_OPEN, KLIB_ERR_READ, KLIB_ERR_SYSTEM (failures logged as the
// exported function says).
Status signal_scheduler(int signal_number) noexcept;

}  // namespace kora::dlnest
