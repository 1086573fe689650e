// conf_internal.hpp - the configuration queries as the other areas call them:
// each returns a Status and records nothing; the exported function records the
// outcome once.
#pragma once

#include "core/status.hpp"
#include "kora/conf.h"

namespace kora::conf {

// KORAConfCodePageGet without the boundary (conf_code_page_get.cpp): *code_page is
// the code page index of the language setting for `kind`, or -1 when the setting
// holds a code no code page is known for (no failure: the exported function then
// records nothing). KLIB_ERR_OPEN and KLIB_ERR_READ (the settings file),
// KLIB_ERR_NOT_FOUND (no setting, or an empty one), KLIB_ERR_BUFFER_TOO_SMALL (a
// value too long to be a language code), KLIB_ERR_BAD_PARAMETER (a kind that is
// none).
Status code_page_get(int kind, KLIBCODEPAGE *code_page) noexcept;

}  // namespace kora::conf
