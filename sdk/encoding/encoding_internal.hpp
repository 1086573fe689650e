// encoding_internal.hpp - the two file-sharing password hashes as the account area
// calls them: each returns a Status and records nothing; the exported function
// records the outcome once.
#pragma once

#include "core/status.hpp"
#include "kora/encoding.h"

namespace kora::encoding {

// KORAEncodingSmbLMHash without the boundary (encoding_smb_lm_hash.cpp): the
// KORA_SMB_HASH_SIZE bytes of the LM hash of `password` at `hash` (`size` bytes; zeroed
// first, so a failure leaves no stale bytes). KLIB_ERR_BAD_PARAMETER,
// KLIB_ERR_BUFFER_TOO_SMALL, the code page setting's codes (KLIB_ERR_NOT_FOUND also
// for a code no code page is known for), KLIB_ERR_MALFORMED (a character the code
// page lacks).
Status smb_lm_hash(const char *password, unsigned char *hash, int size) noexcept;

// KORAEncodingSmbMD4Hash without the boundary (encoding_smb_md4_hash.cpp): the NT
// hash, likewise. KLIB_ERR_BAD_PARAMETER, KLIB_ERR_BUFFER_TOO_SMALL, KLIB_ERR_SYSTEM
// (a password that is not well-formed UTF-8).
Status smb_md4_hash(const char *password, unsigned char *hash, int size) noexcept;

}  // namespace kora::encoding
