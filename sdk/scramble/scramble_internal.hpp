// scramble_internal.hpp - the scrambler as the user setter calls it: returns a
// Status and records nothing; the exported function records the outcome once.
#pragma once

#include <cstddef>

#include "core/status.hpp"

namespace kora::scramble {

// KORAStrCrypt without the boundary (crypt_str_crypt.cpp; no NULL argument): the
// scrambled bytes of the text `src` (its length, no NUL) into `dest`, which is
// cleared first. KLIB_ERR_BUFFER_TOO_SMALL when `size` leaves no room for a NUL
// after them, KLIB_ERR_SYSTEM when no key can be derived; each logged.
Status str_crypt(const char *src, char *dest, size_t size) noexcept;

}  // namespace kora::scramble
