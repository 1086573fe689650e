// bdb_deprecated_set.cpp - KORABDbDeprecatedSet: marks a cache file as replaced by a
// newer one (1), or as current (0).
#include "bdb/bdb_internal.hpp"
#include "bdb/reserved_key.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status deprecated_set(const KORABDB &handle, int32_t flag) noexcept {
	return store_int(handle, kDeprecatedKey, flag);
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbDeprecatedSet(KORABDB *pDb, int iFlag) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::deprecated_set(*pDb, iFlag);
	return status.ok() ? 0 : KORA_FAIL(status);
}
