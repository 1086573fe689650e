// mail_internal.hpp - the mail area's inside: the operations behind its exported
// functions, shared by the child that composes a mail, and the small helpers of
// the built-in tags.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/status.hpp"
#include "kora/mail.h"

namespace kora::mail {

// KORAMailSendMessage without the boundary: starts the process that composes the
// mail `tag` with `tags` and sends it to `to` (NULL or "": the notification
// addresses) with the settings `conf` (NULL: read by that process), and sets
// *sender to its pid (-1 on failure). KLIB_ERR_BAD_PARAMETER for a NULL or empty
// tag or an address holding CR or LF (logged), KLIB_ERR_SYSTEM with errno when a
// process or pipe cannot be made (logged). The tags are read only in the child.
Status send_message(const char *tag, PKLIBSZHASH *tags, const char *to, const KORAMAILCONF *conf,
                    pid_t *sender) noexcept;

// KORAMailGet without the boundary (conf not NULL). On failure the strings read so
// far are released.
Status get_settings(KORAMAILCONF *conf) noexcept;

// Whether the addresses of a mail can go to the mail library as they are: the
// recipient `to`, the notification addresses (recipients, the first also the sender)
// and the sender's display name `from` (each may be NULL) hold no CR or LF, which
// the library would send as the end of a command or header line (a second RCPT TO,
// a forged header). KLIB_ERR_BAD_PARAMETER (logged) when one does.
Status check_addresses(const KORAMAILCONF &conf, const char *to, const char *from) noexcept;

// KORAMailFillSMTPStruct without the boundary (arguments checked, the addresses
// too: check_addresses).
Status fill_request(KORASMTP *smtp, const KORAMAILCONF &conf, const char *from,
                    const char *to) noexcept;

// KORAMailReadByTagAndConvert without the boundary: the output buffers as the
// exported function says. `tags` may be NULL or point at NULL.
Status read_by_tag_and_convert(const char *lang, const char *tag, char *subject,
                               int subject_size, char *body, int body_size,
                               PKLIBSZHASH *tags) noexcept;

// KORAMailIConvertTags without the boundary (arguments not NULL).
Status convert_tags(const char *path, PKLIBSZHASH *tags) noexcept;

// The error callback's work: the event record and the syslog line.
void report_send_failure(const char *text) noexcept;

// The host name up to its first space, dot or TAB ("" when it cannot be read).
std::string short_host_name();

}  // namespace kora::mail
