// share_free.cpp - KORAShareFree: a share record is one heap block.
#include <cstdlib>

#include "core/export.hpp"
#include "share/share_internal.hpp"

void kora::share::free_share(KORASHARE *share) noexcept { std::free(share); }

extern "C" KORA_EXPORT void KORAShareFree(KORASHARE *pShare) { kora::share::free_share(pShare); }
