// wins_internal.hpp - the file-sharing domain settings as the other areas ask for
// them: each returns a Status and records nothing; the exported function records
// the outcome once.
#pragma once

#include "core/status.hpp"

namespace kora::wins {

// KORAWinsQuery1 without the boundary (wins_query1.cpp): the domain or realm name
// into `name` (`size` > 0 bytes, cut to fit), whether the appliance is a member and,
// when `runs` is not NULL, whether the file-sharing service runs. Nothing is written
// on a failure: KLIB_ERR_OPEN or KLIB_ERR_READ (smb.conf), KLIB_ERR_NOT_FOUND (a key
// missing from its "global" section), KLIB_ERR_OUT_OF_MEMORY, the codes of the
// service state (run_samba.hpp); each logged.
Status query_domain(char *name, int size, bool *member, bool *runs) noexcept;

}  // namespace kora::wins
