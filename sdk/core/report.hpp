// report.hpp - how library code records a failure: the syslog diagnostic with the
// "%s:%d " prefix of the source file and line, and the error code in the error state.
// Every module includes this instead of calling syslog/KLIBErrorSet by hand, so the
// prefix and the file name are the same everywhere.
#pragma once

#include <syslog.h>

#include "kora/error.h"

// Base name of the source file that expands the macro ("file_get_key_value.cpp").
#define KORA_SOURCE_FILE __FILE_NAME__

// Stores `code` with this file and line in the error state.
#define KORA_SET_ERROR(code) KLIBErrorSet((code), KORA_SOURCE_FILE, __LINE__)

// syslog at LOG_ERR with the library prefix "file:line ".
#define KORA_LOG_ERR(fmt, ...) \
	syslog(LOG_ERR, "%s:%d " fmt, KORA_SOURCE_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
