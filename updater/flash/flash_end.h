// flash_end.h - the end of a run that reached the flash writing, shared by the
// driver (RedBoot flash) and the second flash type's update path: the new flash
// recorded as verified before the next boot is prepared and its saved copy released,
// or the rollback the run's flash record calls for and the copy kept or released;
// the package's archive moved.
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
// Whether the archive's move fits its command line: a package path too long for it
// is refused before anything is saved, never found out after the new flash.
bool archive_move_fits();

// The next boot is not prepared after a new flash: says so (logged under `func`) and
// returns 21.
int report_next_boot_not_prepared(const char *func);

// Says in syslog, the update log and the message for the user that the old flash
// is not restored completely and its saved copy stays in b@ckup (logged under `func`).
void report_backup_kept(const char *func = kDriverFunction);

// What becomes of b@ckup once the new flash is settled.
enum class BackupAfter {
	kRemove,  // removed with its mark (the run ended)
	kKeep,    // kept without its mark (the database step stopped the run, 21)
};

// The end of a run whose new flash is written and read back whole (and migrated,
// unless the database step stopped the run), in this order, so that no power loss
// anywhere pairs the old flash with what the next boot needs of the new one:
//   1. the record of the unfinished run says "new-flash-verified" (when it cannot,
//      the copy's mark goes at once: a run that found mark and record would put the
//      old flash back);
//   2. `prepare` runs (the archive moved, the orderly-shutdown marker written: 0, or
//      the failure's code, 21), unless neither step 1 nor its fallback held;
//   3. the copy released: its mark (this run's own), the record, b@ckup (`after`).
// Returns `prepare`'s failure code, else 0; 4 (UPDT_ERR_COPY_NOT_RELEASED) when the
// state could not be recorded or the copy not released (the next run releases it and
// never writes it); 5 (UPDT_ERR_NEW_FLASH_UNRECORDED) when neither the record nor the
// mark could be changed: the next boot is then not prepared and the user is told what
// to remove before any other run. Each failure is logged under `func` and told in the
// message file. A run that saved nothing (a group update) only prepares, and removes
// b@ckup when it is root's and unmarked.
int end_with_new_flash(RunContext &run, const char *func, const std::function<int()> &prepare,
                       BackupAfter after);

// After the old flash is back whole (or was never changed): the copy released. A
// release that fails is logged only: the next run finds the same old flash there and
// writes nothing from the copy. A run that saved nothing removes b@ckup when it is
// root's and unmarked.
void release_after_rollback(RunContext &run, const char *func);

// The rollback after a failed writing or configuration migration: decided from the
// run's flash record and the partitions' `old` geometry (layout order), and carried
// out by `restore` (0, or -1 when not all was restored). True when the old flash is
// as it was (restored, never changed, or a group update that restores nothing): the
// saved copy may go. False when it is the only copy left (the user is told). The
// messages carry `func`.
bool roll_back_flash(RunContext &run, std::span<const OldGeometry> old, const char *func,
                     const std::function<int()> &restore);

}  // namespace kora::updater
