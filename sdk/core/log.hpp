// log.hpp - the one log family of the library and the update program. Every message
// of either reaches syslog here, through one formatter: KORA_LOG_WITH puts one of
// the system's prefix kinds before the message's own text. A message the system
// specifies keeps its text and its priority exactly; the prefix kind is part of it.
//
//   KORA_LOG_WITH(priority, prefix, fmt, ...)
//       the formatter: the prefix kind's format, then fmt; the prefix's values,
//       then the message's. The whole format is one literal, so the compiler
//       checks every message's arguments against it.
//
// The prefix kinds, each with an example; the line is that of the message's call:
//
//   KORA_PREFIX_NONE                         the message alone; its own text may name a
//                                            place ("KORALogWriteByte(): ..."), and the
//                                            few shapes of one or two messages each
//                                            ("%s:%d(%s): ", "%s: %s(%d) - ", "%s (%d): ")
//                                            stay inside their texts
//   KORA_PREFIX_FILE_LINE(file)              "%s:%d "       "user_set.cpp:88 "
//   KORA_PREFIX_FILE_LINE_AT(file, line)     "%s:%d " of a line given: a shared frame
//                                            logging for the function that called it
//   KORA_PREFIX_FILE_SPACED_LINE(file)       "%s (%d) "     "mail_send.cpp (42) "
//   KORA_PREFIX_FILE_PAREN_LINE(file)        "%s(%d) "      "updater.c(88) "
//   KORA_PREFIX_FUNC_LINE(func)              "%s(%d): "     "KORAScheduleGet(31): "
//   KORA_PREFIX_FUNC_LINE_AT(func, line)     "%s(%d): " of a line given
//   KORA_PREFIX_FILE_LINE_FUNC(file, func)   "%s:%d(%s) "   "write.cpp:120(UPDTFlashWrite) "
//   KORA_PREFIX_FILE_FUNC_LINE(file, func)   "%s %s(%d)"    "netbkp_auth_users.cpp SetUsers(31)",
//                                            the message bringing its separator (": ", " : ")
//   KORA_PREFIX_FILE_STEP_LINE(file, step)   "%s (%s):%d "  "updater.c (rsyncd secrets):50 "
//   KORA_PREFIX_FUNC_FILE_LINE(func, file)   "%s(%s:%d): "  "KORADDNSGet(ddns_config_get.cpp:53): "
//   KORA_PREFIX_FUNC(func)                   "%s: "         "UPDTFlashWrite: "
//
// The library's shorthands, "file:line " with this source file's name:
//
//   KORA_LOG(priority, fmt, ...)             KORA_PREFIX_FILE_LINE(KORA_SOURCE_FILE)
//   KORA_LOG_ERR(fmt, ...)                   the same at LOG_ERR
//   KORA_LOG_AT(priority, file, line, fmt, ...)
//                                            KORA_PREFIX_FILE_LINE_AT(file, line)
//   KORA_LOG_ERRNO(priority, sys_errno, fmt, ...)
//                                            KORA_LOG with errno set to sys_errno first,
//                                            for messages that print it with %m
//   KORA_LOG_TEXT(priority, fmt, ...)        KORA_PREFIX_NONE
//
// A failure of an operation is KORA_LOG_FAILURE (status.hpp), a KORA_LOG_ERR. Nothing
// else calls syslog: a new message picks its kind here, never a macro of its own.
#pragma once

#include <syslog.h>

#include <cerrno>

// Base name of the source file that expands the macro ("file_get_key_value.cpp").
#define KORA_SOURCE_FILE __FILE_NAME__

// ---- The formatter -----------------------------------------------------------------
// `prefix` expands to the prefix's format literal and its values; KORA_LOG_APPLY_
// rescans it so the literal joins fmt and the values come before the message's.
#define KORA_LOG_WITH(priority, prefix, fmt, ...) \
	KORA_LOG_APPLY_(KORA_LOG_FORMAT_, (priority), fmt, prefix __VA_OPT__(, ) __VA_ARGS__)
#define KORA_LOG_APPLY_(macro, ...) macro(__VA_ARGS__)
#define KORA_LOG_FORMAT_(priority, fmt, prefix_fmt, ...) \
	syslog(priority, prefix_fmt fmt __VA_OPT__(, ) __VA_ARGS__)

// ---- The prefix kinds --------------------------------------------------------------
#define KORA_PREFIX_NONE ""
#define KORA_PREFIX_FILE_LINE_AT(file, line) "%s:%d ", (file), (line)
#define KORA_PREFIX_FILE_LINE(file) KORA_PREFIX_FILE_LINE_AT(file, __LINE__)
#define KORA_PREFIX_FILE_SPACED_LINE(file) "%s (%d) ", (file), __LINE__
#define KORA_PREFIX_FILE_PAREN_LINE(file) "%s(%d) ", (file), __LINE__
#define KORA_PREFIX_FUNC_LINE_AT(func, line) "%s(%d): ", (func), (line)
#define KORA_PREFIX_FUNC_LINE(func) KORA_PREFIX_FUNC_LINE_AT(func, __LINE__)
#define KORA_PREFIX_FILE_LINE_FUNC(file, func) "%s:%d(%s) ", (file), __LINE__, (func)
#define KORA_PREFIX_FILE_FUNC_LINE(file, func) "%s %s(%d)", (file), (func), __LINE__
#define KORA_PREFIX_FILE_STEP_LINE(file, step) "%s (%s):%d ", (file), (step), __LINE__
#define KORA_PREFIX_FUNC_FILE_LINE(func, file) "%s(%s:%d): ", (func), (file), __LINE__
#define KORA_PREFIX_FUNC(func) "%s: ", (func)

// ---- The library's shorthands ------------------------------------------------------
#define KORA_LOG_AT(priority, file, line, fmt, ...) \
	KORA_LOG_WITH((priority), KORA_PREFIX_FILE_LINE_AT(file, line), fmt __VA_OPT__(, ) __VA_ARGS__)
#define KORA_LOG(priority, fmt, ...) \
	KORA_LOG_WITH((priority), KORA_PREFIX_FILE_LINE(KORA_SOURCE_FILE), fmt __VA_OPT__(, ) __VA_ARGS__)
#define KORA_LOG_ERR(fmt, ...) KORA_LOG(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KORA_LOG_ERRNO(priority, sys_errno, fmt, ...)                  \
	do {                                                               \
		errno = (sys_errno); /* for %m */                              \
		KORA_LOG((priority), fmt __VA_OPT__(, ) __VA_ARGS__);          \
	} while (0)
#define KORA_LOG_TEXT(priority, fmt, ...) \
	KORA_LOG_WITH((priority), KORA_PREFIX_NONE, fmt __VA_OPT__(, ) __VA_ARGS__)
