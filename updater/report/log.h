/*
 * log.h - the update engine's syslog prefixes. Every message of the engine goes to
 * syslog at LOG_ERR; the "%s(%d): " ones carry a function name and the source line.
 */
#ifndef KORA_UPDATER_RUN_LOG_H
#define KORA_UPDATER_RUN_LOG_H

#include <syslog.h>

/*
 * "<func>(<line>): " followed by the formatted text. Stages pass __func__; the
 * driver passes kDriverFunction, because its messages name the program's entry
 * whichever helper of the driver writes them.
 */
#define UPDT_LOG(func, fmt, ...) \
	syslog(LOG_ERR, "%s(%d): " fmt, (func), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

/*
 * "<source file>:<line>(<func>) " followed by the formatted text: the messages of
 * the flash writing that name the source file as well as the function.
 */
#define UPDT_LOG_SOURCE(func, fmt, ...) \
	syslog(LOG_ERR, "%s:%d(%s) " fmt, __FILE_NAME__, __LINE__, (func) __VA_OPT__(, ) __VA_ARGS__)

#ifdef __cplusplus
namespace kora::updater {

/* The function name of the driver's "%s(%d): " messages. */
inline constexpr const char *kDriverFunction = "main";
/* The source name of the driver's messages that carry a file name and a line. */
inline constexpr const char *kDriverSource = "updater.c";

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_RUN_LOG_H */
