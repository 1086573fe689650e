/*
 * log.h - the names the update engine's messages carry. Every message of the engine
 * goes through the one log family of the library and the program (core/log.hpp,
 * included here): the text after the prefix is the message as the update has always
 * written it, and the prefix is one of the family's prefix kinds. The engine's:
 *
 *   KORA_PREFIX_FUNC_LINE(func)                     "<func>(<line>): "; stages pass
 *                                                   __func__ or the name their messages
 *                                                   carry, the driver kDriverFunction
 *   KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func)
 *                                                   "<source file>:<line>(<func>) " of
 *                                                   the flash writing
 *   and, with the driver's source name "updater.c" (kDriverSource):
 *   KORA_PREFIX_FILE_LINE(kDriverSource)            "updater.c:<line> "
 *   KORA_PREFIX_FILE_SPACED_LINE(kDriverSource)     "updater.c (<line>) "
 *   KORA_PREFIX_FILE_PAREN_LINE(kDriverSource)      "updater.c(<line>) "
 *   KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, step) "updater.c:<line>(<step>) "
 *   KORA_PREFIX_FILE_FUNC_LINE(kDriverSource, step) "updater.c <step>(<line>)", the
 *                                                   message bringing " : "
 *   KORA_PREFIX_FILE_STEP_LINE(kDriverSource, step) "updater.c (<step>):<line> "
 *   KORA_PREFIX_NONE (KORA_LOG_TEXT)                the message alone ("<func>: " ones
 *                                                   carry the name in their text)
 *
 * The engine's messages are at LOG_ERR but for the migration steps' debug and
 * warning lines.
 */
#ifndef KORA_UPDATER_REPORT_LOG_H
#define KORA_UPDATER_REPORT_LOG_H

#include "core/log.hpp"

#ifdef __cplusplus
namespace kora::updater {

/* The function name of the driver's "%s(%d): " messages. */
inline constexpr const char *kDriverFunction = "main";
/* The source name of the driver's messages that carry a file name and a line. */
inline constexpr const char *kDriverSource = "updater.c";

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_REPORT_LOG_H */
