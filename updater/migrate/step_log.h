// step_log.h - the message prefixes of the migration steps. Each carries the
// engine's source name "updater.c" and a line, and most the step's name, in one of
// the shapes the steps' messages have always had; the macro names spell the shape.
#pragma once

#include <syslog.h>

#include "report/log.h"

// "updater.c:<line>(<step>) ..." at LOG_ERR.
#define MIGRATE_LOG_FILE_LINE_STEP(step, fmt, ...)                                   \
	syslog(LOG_ERR, "%s:%d(%s) " fmt, ::kora::updater::kDriverSource, __LINE__, (step) \
	       __VA_OPT__(, ) __VA_ARGS__)

// "updater.c (<step>):<line> ..." at `priority`.
#define MIGRATE_LOG_FILE_STEP_LINE(priority, step, fmt, ...)                         \
	syslog((priority), "%s (%s):%d " fmt, ::kora::updater::kDriverSource, (step),    \
	       __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// "updater.c <step>(<line>) : ..." at LOG_ERR.
#define MIGRATE_LOG_FILE_STEP_CALL(step, fmt, ...)                                   \
	syslog(LOG_ERR, "%s %s(%d) : " fmt, ::kora::updater::kDriverSource, (step),      \
	       __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// "updater.c (<line>) ..." at LOG_ERR.
#define MIGRATE_LOG_FILE_PAREN_LINE(fmt, ...) \
	syslog(LOG_ERR, "%s (%d) " fmt, ::kora::updater::kDriverSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// "updater.c(<line>) ..." at LOG_ERR.
#define MIGRATE_LOG_FILE_LINE_PARENS(fmt, ...) \
	syslog(LOG_ERR, "%s(%d) " fmt, ::kora::updater::kDriverSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// "updater.c:<line> ..." at LOG_ERR.
#define MIGRATE_LOG_FILE_COLON_LINE(fmt, ...) \
	syslog(LOG_ERR, "%s:%d " fmt, ::kora::updater::kDriverSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
