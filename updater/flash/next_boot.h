// next_boot.h - what a run prepares the next boot with after its new flash (the
// package's hda1.tgz moved to KoraUpgrade.tar.gz in the data volume, the
// orderly-shutdown marker written), and its undoing by a run that puts an old flash
// back: the old flash is never left under the new system's archive or marker,
// whatever the record of the unfinished run says (an operator may write it by hand).
#pragma once

#include <string>

#include "context/run_context.h"
#include "core/fd.hpp"

namespace kora::updater {

inline constexpr const char *kPackageArchive = "hda1.tgz";
inline constexpr const char *kUpgradeArchive = "KoraUpgrade.tar.gz";

// The orderly-shutdown marker's path: /.NormalShutdown on the installed system;
// from the installation ramdisk /tmpRoot/.NormalShutdown, the system volume mounted
// on /tmpRoot first (the mount's own result is not decisive: it may be mounted
// already). "" (logged under `func`) when the system volume is not there.
std::string orderly_shutdown_marker(const char *func);

// What the next boot was prepared with, to be undone once the old flash is back.
struct NextBootUndo {
	bool archive_back = false;  // KoraUpgrade.tar.gz goes back into the package as hda1.tgz,
	kora::UniqueFd volume;      // from the data volume's folder
	kora::UniqueFd package;     // into the package folder's, both as judged
	std::string marker;         // the orderly-shutdown marker to remove ("" when there is none)
};

// Judged before anything is written from `copy` (the saved copy of the run cut off
// in `folder`, its mark still in place, under a record of two lines written by hand:
// a run's own "in-use" record means that run prepared nothing): a KoraUpgrade.tar.gz of the data volume
// changed after that mark was written (its status change time not before the
// mark's) was moved there by that run, once its new flash was verified, and goes
// back while the package holds no hda1.tgz; one older than the mark belongs to the
// flash before that run and stays. The marker likewise: one written after the mark
// goes, an older one (an earlier update's, for the very flash put back) stays. Whether
// the archive can go back is tried by moving a trial file of root's the same way,
// through the same descriptors, which the undoing then keeps. False (why says why,
// nothing changed) when it cannot be told: the archive moved after the mark while the
// package holds a hda1.tgz again, or takes no file from the data volume by that move
// (another file system, another mount of the same one, a folder that cannot be
// written), an archive or marker that cannot be looked at, or no system volume from
// the installation ramdisk.
bool plan_next_boot_undo(const std::string &folder, const SavedCopyHandle &copy, NextBootUndo *undo,
                         std::string *why);

// Carries out `undo` once the old flash is back: the archive moved back through the
// descriptors of the data volume and of `folder` the plan kept (never over a hda1.tgz
// that appeared meanwhile), the marker removed, each synced. False (why says what stays).
bool undo_next_boot(const std::string &folder, const NextBootUndo &undo, std::string *why);

}  // namespace kora::updater
