// bdb_conf_sync_time_set.cpp - KORABDbConfSyncTimeSet: stamps a cache with the
// modification time of the text file it was built from.
#include "bdb/bdb_internal.hpp"
#include "bdb/reserved_key.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status sync_time_set(const KORABDB &handle, time_t mtime) noexcept {
	return store_int(handle, kSyncTimeKey, stored_time(mtime));
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbConfSyncTimeSet(KORABDB *pDb, time_t tMTime) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::sync_time_set(*pDb, tMTime);
	return status.ok() ? 0 : KORA_FAIL(status);
}
