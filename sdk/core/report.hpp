// report.hpp - how library code records a failure and logs: the error code in the
// error state, and the one log family (log.hpp) every message goes through.
// Every module includes this instead of calling syslog/KLIBErrorSet by hand, so the
// prefixes and the file names are the same everywhere.
#pragma once

#include "core/log.hpp"
#include "kora/error.h"

// Stores `code` with this file and line in the error state.
#define KORA_SET_ERROR(code) KLIBErrorSet((code), KORA_SOURCE_FILE, __LINE__)
