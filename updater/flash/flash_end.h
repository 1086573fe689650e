// flash_end.h - the end of a run that reached the flash writing, shared by the
// driver (RedBoot flash) and the second flash type's update path: the rollback the
// run's flash record calls for, b@ckup kept or removed, the package's archive moved.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "context/rollback_plan.h"
#include "context/run_context.h"
#include "report/log.h"

namespace kora::updater {

// The package's hda1.tgz moved to KoraUpgrade.tar.gz in the data volume, when it is
// there. False when it is there and could not be moved (logged under `func`); true
// when it was moved or the package has none.
bool move_package_archive(const char *func = kDriverFunction);

// Says in syslog, the update log and the message for the user that the old flash
// is not restored completely and its saved copy stays in b@ckup (logged under `func`).
void report_backup_kept(const char *func = kDriverFunction);

// Removes b@ckup of `folder` (without one, the package directory) (logged
// "szCmd=[...]"; its result is not looked at), unless it is marked in use (then it
// stays, logged).
void remove_partition_backup(const std::string &folder);
void remove_partition_backup();

// The run ends with the old or the new flash whole: the saved copy's in-use mark
// cleared (and the record of the unfinished run), then b@ckup removed (it stays when
// the mark or the record cannot be cleared). Without a folder, the package
// directory's.
void release_partition_backup(const std::string &folder);
void release_partition_backup();

// The rollback after a failed writing or configuration migration: decided from the
// run's flash record and the partitions' `old` geometry (layout order), and carried
// out by `restore` (0, or -1 when not all was restored). True when the old flash is
// as it was (restored, never changed, or a group update that restores nothing): the
// saved copy may go. False when it is the only copy left (the user is told). The
// messages carry `func`.
bool roll_back_flash(RunContext &run, std::span<const OldGeometry> old, const char *func,
                     const std::function<int()> &restore);

}  // namespace kora::updater
