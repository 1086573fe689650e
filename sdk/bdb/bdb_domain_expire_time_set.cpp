// bdb_domain_expire_time_set.cpp - KORABDbDomainExpireTimeSet: stamps the domain
// data of a cache with the current time.
#include <ctime>

#include "bdb/bdb_internal.hpp"
#include "bdb/reserved_key.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status domain_stamp_set(const KORABDB &handle) noexcept {
	return store_int(handle, kExpireTimeKey, stored_time(std::time(nullptr)));
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbDomainExpireTimeSet(KORABDB *pDb) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::domain_stamp_set(*pDb);
	return status.ok() ? 0 : KORA_FAIL(status);
}
