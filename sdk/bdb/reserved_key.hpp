// reserved_key.hpp - the control keys this layer keeps (sync time, deprecation
// mark, domain stamp): each a 32-bit integer in the machine's byte order, stored
// under a key whose exact length is part of the file format.
#pragma once

#include <cstdint>

#include "bdb/bdb_handle.hpp"

namespace kora::bdb {

struct ReservedKey {
	const char *name;  // the key's bytes
	int length;        // how many of them are stored (with or without the NUL)
};

inline constexpr ReservedKey kSyncTimeKey{KORA_BDB_KEY_SYNC_TIME, KORA_BDB_KEY_SYNC_TIME_LEN};
inline constexpr ReservedKey kDeprecatedKey{KORA_BDB_KEY_DEPRECATED, KORA_BDB_KEY_DEPRECATED_LEN};
inline constexpr ReservedKey kExpireTimeKey{KORA_BDB_KEY_EXPIRE_TIME, KORA_BDB_KEY_EXPIRE_TIME_LEN};

// A time as the 32-bit integer the files hold (the low 32 bits).
inline int32_t stored_time(time_t t) noexcept { return static_cast<int32_t>(t); }

// Stores `value` under the key, replacing its record.
Status store_int(const KORABDB &handle, ReservedKey key, int32_t value) noexcept;
// A new heap buffer (the caller frees it) holding the stored integer. *ppData must
// be NULL. KLIB_ERR_NOT_FOUND when absent, KLIB_ERR_MALFORMED when the value is not
// exactly four bytes (reading it as an integer would run past it).
Status load_copy(const KORABDB &handle, ReservedKey key, void **ppData) noexcept;
// The stored integer, read in place (no buffer): KLIB_ERR_NOT_FOUND and
// KLIB_ERR_MALFORMED as load_copy.
Status load_int(const KORABDB &handle, ReservedKey key, int32_t *value) noexcept;

}  // namespace kora::bdb
