// date_time.hpp - the conversion behind the date reader, apart from the clock so
// that any instant can be tested (internal to the proc area and its tests).
#pragma once

#include <ctime>

#include "kora/proc.h"

namespace kora {

// Fills *out with `now` in local time: 0, or -1 with 0x8100 when `now` is the
// clock's failure value (time_t)-1 or has no local form (*out then unchanged).
int date_time_at(time_t now, KLIBDATETIME *out) noexcept;

}  // namespace kora
