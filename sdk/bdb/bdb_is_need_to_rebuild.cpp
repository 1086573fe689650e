// bdb_is_need_to_rebuild.cpp - KORABDbIsNeedToRebuild: whether a cache's stamp
// still matches its text file's modification time.
#include "bdb/bdb_internal.hpp"
#include "bdb/reserved_key.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status sync_time_matches(const KORABDB &handle, time_t mtime, bool *match) noexcept {
	int32_t stamp = 0;
	Status status = load_int(handle, kSyncTimeKey, &stamp);
	*match = status.ok() && stamp == stored_time(mtime);
	return status;
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbIsNeedToRebuild(KORABDB *pDb, time_t tMTime) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	bool match = false;
	kora::Status status = kora::bdb::sync_time_matches(*pDb, tMTime, &match);
	if (!status.ok())
		return KORA_FAIL(status);
	return match ? 0 : 1;
}
