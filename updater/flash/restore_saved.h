// restore_saved.h - the old flash put back whole from a saved copy marked in use,
// by the run that finds the mark (its predecessor was cut off, or its rollback did
// not complete), before that run changes anything else.
#pragma once

#include <vector>

#include "kora/mtd.h"

namespace kora::updater {

// RedBoot flash: every entry of the old directory `old` (as the mark holds it) gets
// its old geometry, then every partition not already holding its saved copy is
// unlocked, erased, written from b@ckup and read back (three attempts each), the
// FIS directory's own partition last, which puts the old directory back whole.
// True when all of it is back; false (logged) at the first partition that is not.
bool restore_saved_redboot_flash(const std::vector<FISDIRENTRY> &old);

}  // namespace kora::updater
