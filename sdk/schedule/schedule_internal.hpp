// schedule_internal.hpp - the scheduled-job area's internal interface: the one
// crontab change (replace, append or delete a line, then the reload signal) and
// the command test that every writer applies first.
#pragma once

#include <string>

#include "core/status.hpp"
#include "kora/schedule.h"

namespace kora::schedule {

// A caller's text (a command, or a line holding one) as the crontab must hold it
// for cron to run exactly that text: every "%" written "\%" (cron turns a bare
// "%" into a newline and feeds what follows it to the command's standard input).
// False when the text holds a backslash right before a "%": cron would drop that
// backslash whatever is written, so such a text cannot be kept; also when out of
// memory.
bool to_cron_text(const char *text, std::string *cron_text) noexcept;

// Copies a command read from the crontab into `out` (`size` bytes, cut to fit) as
// its writer gave it: each "\%" read as "%".
void copy_from_cron_text(const char *cron_text, char *out, size_t size) noexcept;

// True when `command` may key a crontab line: not empty (it would match every
// line), without LF or CR (it would write lines of its own, run as root), and no
// longer than cron reads once written as the crontab holds it (it would ignore the
// whole crontab), and no backslash before a "%" (see to_cron_text).
bool command_is_writable(const char *command) noexcept;

// Replaces the first non-comment line of /etc/crontab that holds `command` by
// `line`, appends `line` when none does, or (line NULL) deletes that line (none is
// no failure); after a change signals cron. Both texts are the caller's: each is
// written and looked for as the crontab holds it (to_cron_text). The read, change
// and replacement are made under the crontab's own lock (core/settings_file.hpp),
// and a line is only written into root's crontab of mode 0644 (made so first).
// KLIB_ERR_BAD_PARAMETER for a refused command or line; the lock's or a line
// writer's code (crontab unchanged, nobody signalled).
// Failures are logged with the source file's "%s (%d) " prefix.
Status update_crontab(const char *command, const char *line) noexcept;

// A job's crontab line (without its LF) read into *s, which starts as the caller's
// record: KLIB_ERR_MALFORMED (logged) for a line of another shape; *s is then
// partly written.
Status read_schedule_line(const char *line, KORASCHEDULE *s) noexcept;

}  // namespace kora::schedule
