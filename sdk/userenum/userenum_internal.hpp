// userenum_internal.hpp - the user listers above the user and share caches.
#pragma once

#include "core/status.hpp"
#include "kora/hash.h"
#include "kora/list.h"

namespace kora::userenum {

// KORAUserEnum's work: the names pushed onto *list, their number in *count.
Status enum_users(PKLIBSZLIST *list, int kinds, int *count);
// KORAUserPushDUserUsed's work.
Status push_domain_users_used(PKLIBSZLIST *list, int *count);
// USERIPushDUser's work: *pushed true when the name went into the list.
Status push_domain_user(const char *name, PKLIBSZLIST *list, PKLIBSZHASH *seen, bool *pushed);

}  // namespace kora::userenum
