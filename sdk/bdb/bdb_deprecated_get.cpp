// bdb_deprecated_get.cpp - KORABDbDeprecatedGet: whether a newer cache file has
// replaced this one.
#include "bdb/bdb_internal.hpp"
#include "bdb/reserved_key.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status deprecated_get(const KORABDB &handle, int32_t *flag) noexcept {
	return load_int(handle, kDeprecatedKey, flag);
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbDeprecatedGet(KORABDB *pDb) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int32_t flag = 0;
	kora::Status status = kora::bdb::deprecated_get(*pDb, &flag);
	return status.ok() ? flag : KORA_FAIL(status);
}
