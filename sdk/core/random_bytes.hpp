// random_bytes.hpp - bytes nobody can predict, on every kernel the appliance may run:
// getrandom(2) where the kernel has it (3.17 and later), the kernel's /dev/urandom
// where it has not.
#pragma once

#include <cstddef>

#include "core/export.hpp"
#include "core/status.hpp"

namespace kora {

// Fills all `size` bytes at `out` from the kernel's random source. getrandom(2)
// waits only until the kernel's pool was first filled (at boot). A kernel without it
// (ENOSYS) gets /dev/urandom, opened without following a link, checked to be the
// kernel's random device and read to full length. KLIB_ERR_SYSTEM with errno when
// neither gives every byte (a short read is a failure too: EIO); logged.
KORA_INTERNAL Status random_bytes(void *out, size_t size) noexcept;

// `count` random letters and digits at `out`, then a NUL (`out` holds count + 1): a
// name nobody can foresee, for a file or folder made beside others' names. Fails as
// random_bytes does.
KORA_INTERNAL Status random_letters(char *out, size_t count) noexcept;

}  // namespace kora
