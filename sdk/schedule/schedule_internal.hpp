// schedule_internal.hpp - the scheduled-job area's internal interface: the one
// crontab change (replace, append or delete a line, then the reload signal) and
// the command test that every writer applies first.
#pragma once

#include "core/status.hpp"
#include "kora/schedule.h"

namespace kora::schedule {

// True when `command` may key a crontab line: not empty (it would match every
// line), without LF or CR (it would write lines of its own, run as root), and no
// longer than cron reads (it would ignore the whole crontab).
bool command_is_writable(const char *command) noexcept;

// Replaces the first non-comment line of /etc/crontab that holds `command` by
// `line`, appends `line` when none does, or (line NULL) deletes that line (none is
// no failure); after a change signals cron. KLIB_ERR_BAD_PARAMETER for a refused
// command or line, else a line writer's code (crontab unchanged, nobody signalled).
// Failures are logged with the source file's "%s (%d) " prefix.
Status update_crontab(const char *command, const char *line) noexcept;

// A job's crontab line (without its LF) read into *s, which starts as the caller's
// record: KLIB_ERR_MALFORMED (logged) for a line of another shape; *s is then
// partly written.
Status read_schedule_line(const char *line, KORASCHEDULE *s) noexcept;

}  // namespace kora::schedule
