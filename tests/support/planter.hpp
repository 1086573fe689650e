// planter.hpp - what an unprivileged local user (uid and gid 65534) does before or
// while root runs: plant files, links or FIFOs in shared places, hold locks in them.
//
//   pid_t holder = PlantAsNobody([] { return mkfifo("/tmp/x", 0666) == 0; }, true);
//   ... root's call ...
//   EndPlanter(holder);
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace kora::test {

// Runs `plant` as uid and gid 65534 in a forked child, which ends with _exit.
// Without `stay` the child is waited for and the result is its pid when `plant`
// answered true, else -1. With `stay` the child reports, then runs `then` (when
// given) and waits, holding what it opened, until EndPlanter; the result is its
// pid once `plant` is done, or -1 when it failed (the child is then ended here).
pid_t PlantAsNobody(const std::function<bool()> &plant, bool stay,
                    const std::function<void()> &then = {});

// Kills and reaps a planter that stays; a pid of -1 or 0 is ignored.
void EndPlanter(pid_t child);

// The flock `op` (LOCK_SH or LOCK_EX) of uid 65534 on `path`, which it opens for
// reading, as anyone may a file of mode 0644. Held by a planter that stays (the
// result is its pid, for EndPlanter), or, with `taker_gone`, by a child the planter
// leaves behind when it ends here at once: the process that took the flock is gone,
// so no lock listing names a live holder (the result is then 0). -1 on failure.
pid_t HoldFlockAsNobody(const std::string &path, int op, bool taker_gone);

}  // namespace kora::test
