// group_free.cpp - KORAGroupFree: a group record is one heap block.
#include <cstdlib>

#include "account/account_internal.hpp"
#include "core/export.hpp"

void kora::account::free_group(KORAGROUP *group) noexcept { std::free(group); }

extern "C" KORA_EXPORT void KORAGroupFree(KORAGROUP *pGroup) { kora::account::free_group(pGroup); }
