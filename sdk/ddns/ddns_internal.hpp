// ddns_internal.hpp - the DDNS area's internal interface: the section reader that
// the notification mail calls without crossing the C boundary.
#pragma once

#include "core/status.hpp"
#include "kora/ddns.h"

namespace kora::ddns {

// How much of a section was found.
enum class Found {
	kNone,     // no such section, or a section without keys: the record untouched
	kPartial,  // the section lacks one of the three keys: the others are filled
	kWhole,    // every field filled
};

// KORADDNSConfigGet without the boundary: *found says what was read; a failure to
// read the file (KLIB_ERR_OPEN, KLIB_ERR_READ, KLIB_ERR_OUT_OF_MEMORY) is the
// status. Every failure and missing key is logged as the exported function says.
Status read_config(const char *name, KORADDNSCONFIG *config, Found *found) noexcept;

// The same from the settings file at `path` (the fuzz target's copy).
Status read_config_at(const char *path, const char *name, KORADDNSCONFIG *config,
                      Found *found) noexcept;

}  // namespace kora::ddns
