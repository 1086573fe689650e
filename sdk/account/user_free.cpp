// user_free.cpp - KORAUserFree: a user record is one heap block.
#include <cstdlib>

#include "account/account_internal.hpp"
#include "core/export.hpp"

void kora::account::free_user(KORAUSER *user) noexcept { std::free(user); }

extern "C" KORA_EXPORT void KORAUserFree(KORAUSER *pUser) { kora::account::free_user(pUser); }
