/*
 * log.h - the update engine's messages to syslog, one family. Every message of the
 * engine goes through it: the text after the prefix is the message as the update
 * has always written it, and the prefix is one of the shapes its messages have.
 *
 *   UPDT_LOG_AT(priority, fmt, ...)        the message alone, at `priority`
 *   UPDT_LOG_TEXT(fmt, ...)                the message alone ("<func>: " ones carry
 *                                          the name in their text)
 *   UPDT_LOG(func, fmt, ...)               "<func>(<line>): "
 *   UPDT_LOG_SOURCE(func, fmt, ...)        "<source file>:<line>(<func>) "
 *   the driver's source name "updater.c" (kDriverSource) and the line:
 *   UPDT_LOG_DRIVER(fmt, ...)              "updater.c:<line> "
 *   UPDT_LOG_DRIVER_PAREN(fmt, ...)        "updater.c (<line>) "
 *   UPDT_LOG_DRIVER_PARENS(fmt, ...)       "updater.c(<line>) "
 *   UPDT_LOG_DRIVER_STEP(step, fmt, ...)   "updater.c:<line>(<step>) "
 *   UPDT_LOG_DRIVER_CALL(step, fmt, ...)   "updater.c <step>(<line>) : "
 *   UPDT_LOG_DRIVER_STEP_AT(priority, step, fmt, ...)   "updater.c (<step>):<line> "
 *
 * All but UPDT_LOG_AT and UPDT_LOG_DRIVER_STEP_AT write at LOG_ERR.
 */
#ifndef KORA_UPDATER_REPORT_LOG_H
#define KORA_UPDATER_REPORT_LOG_H

#include <syslog.h>

#define UPDT_LOG_AT(priority, fmt, ...) syslog((priority), fmt __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_TEXT(fmt, ...) UPDT_LOG_AT(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

/*
 * Stages pass __func__ or the name their messages carry; the driver passes
 * kDriverFunction, because its messages name the program's entry whichever helper
 * of the driver writes them.
 */
#define UPDT_LOG(func, fmt, ...) \
	UPDT_LOG_TEXT("%s(%d): " fmt, (func), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

/* The messages of the flash writing that name the source file as well as the function. */
#define UPDT_LOG_SOURCE(func, fmt, ...) \
	UPDT_LOG_TEXT("%s:%d(%s) " fmt, __FILE_NAME__, __LINE__, (func) __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_DRIVER(fmt, ...) \
	UPDT_LOG_TEXT("%s:%d " fmt, ::kora::updater::kDriverSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_DRIVER_PAREN(fmt, ...) \
	UPDT_LOG_TEXT("%s (%d) " fmt, ::kora::updater::kDriverSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_DRIVER_PARENS(fmt, ...) \
	UPDT_LOG_TEXT("%s(%d) " fmt, ::kora::updater::kDriverSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_DRIVER_STEP(step, fmt, ...)                                            \
	UPDT_LOG_TEXT("%s:%d(%s) " fmt, ::kora::updater::kDriverSource, __LINE__, (step) \
	              __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_DRIVER_CALL(step, fmt, ...)                                            \
	UPDT_LOG_TEXT("%s %s(%d) : " fmt, ::kora::updater::kDriverSource, (step), __LINE__ \
	              __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_DRIVER_STEP_AT(priority, step, fmt, ...)                                   \
	UPDT_LOG_AT((priority), "%s (%s):%d " fmt, ::kora::updater::kDriverSource, (step), \
	            __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#ifdef __cplusplus
namespace kora::updater {

/* The function name of the driver's "%s(%d): " messages. */
inline constexpr const char *kDriverFunction = "main";
/* The source name of the driver's messages that carry a file name and a line. */
inline constexpr const char *kDriverSource = "updater.c";

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_REPORT_LOG_H */
