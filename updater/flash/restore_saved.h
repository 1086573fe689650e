// restore_saved.h - the old flash put back whole from a saved copy marked in use,
// by the run that finds the mark (its predecessor was cut off, or its rollback did
// not complete), before that run changes anything else. The copy has proved itself
// (SavedCopy::prove) before either function is called.
#pragma once

#include "flash/saved_copy.h"

namespace kora::updater {

// RedBoot flash: every entry of the old directory (as the mark holds it) gets its
// old geometry, then every partition that does not hold its copy already (read
// against the mark's digest) is unlocked, erased, written from the proved copy and
// read back against the mark's digest (three attempts each), the FIS directory's own
// partition last, which puts the old directory back whole. True when all of it is
// back; false (logged) at the first partition that is not.
bool restore_saved_redboot_flash(const SavedCopy &copy);

}  // namespace kora::updater
