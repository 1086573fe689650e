// report.hpp - how library code records a failure and logs: the error code in the
// error state, and the one small family of log macros every message goes through.
// Every module includes this instead of calling syslog/KLIBErrorSet by hand, so the
// prefixes and the file names are the same everywhere.
#pragma once

#include <syslog.h>

#include <cerrno>

#include "kora/error.h"

// Base name of the source file that expands the macro ("file_get_key_value.cpp").
#define KORA_SOURCE_FILE __FILE_NAME__

// Stores `code` with this file and line in the error state.
#define KORA_SET_ERROR(code) KLIBErrorSet((code), KORA_SOURCE_FILE, __LINE__)

// ---- The library's log family -----------------------------------------------------
// Every message of the library goes through one of these. A message the system
// specifies keeps its text exactly, after the prefix it carries; a failure of an
// operation is KORA_LOG_FAILURE (status.hpp): the operation, the path, the errno's
// text and the library code.
//
//   KORA_LOG(priority, fmt, ...)             "file:line " and the message
//   KORA_LOG_ERR(fmt, ...)                   the same at LOG_ERR
//   KORA_LOG_AT(priority, file, line, fmt, ...)
//                                            "file:line " of a place given: a shared frame
//                                            logging for the exported function that called it
//   KORA_LOG_ERRNO(priority, sys_errno, fmt, ...)
//                                            KORA_LOG with errno set to sys_errno first, for
//                                            messages that print it with %m
//   KORA_LOG_TEXT(priority, fmt, ...)        the message alone: one whose own format holds its
//                                            prefix ("%s(%d): " of the flash device functions)

#define KORA_LOG_AT(priority, file, line, fmt, ...) \
	syslog((priority), "%s:%d " fmt, (file), (line)__VA_OPT__(, ) __VA_ARGS__)
#define KORA_LOG(priority, fmt, ...) \
	KORA_LOG_AT((priority), KORA_SOURCE_FILE, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KORA_LOG_ERR(fmt, ...) KORA_LOG(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KORA_LOG_ERRNO(priority, sys_errno, fmt, ...)                  \
	do {                                                               \
		errno = (sys_errno); /* for %m */                              \
		KORA_LOG((priority), fmt __VA_OPT__(, ) __VA_ARGS__);          \
	} while (0)
#define KORA_LOG_TEXT(priority, fmt, ...) syslog((priority), fmt __VA_OPT__(, ) __VA_ARGS__)
