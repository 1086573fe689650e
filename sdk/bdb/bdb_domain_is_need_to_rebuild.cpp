// bdb_domain_is_need_to_rebuild.cpp - KORABDbDomainIsNeedToRebuild: whether the
// domain data of a cache is missing or too old.
#include <cstdint>
#include <ctime>

#include "bdb/bdb_internal.hpp"
#include "bdb/reserved_key.hpp"
#include "core/export.hpp"

namespace kora::bdb {

// The age is taken as an unsigned 32-bit difference: a stamp in the future (the
// clock was set back) is as stale as an old one.
Status domain_needs_rebuild(const KORABDB &handle, bool *needs) noexcept {
	const auto now = static_cast<uint32_t>(stored_time(std::time(nullptr)));
	int32_t stamp = 0;
	Status status = load_int(handle, kExpireTimeKey, &stamp);
	*needs = status.code() == KLIB_ERR_NOT_FOUND ||  // no stamp yet: load it
	         (status.ok() && now - static_cast<uint32_t>(stamp) > KORA_BDB_DOMAIN_EXPIRE_SECONDS);
	return status;
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbDomainIsNeedToRebuild(KORABDB *pDb) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return 0;
	}
	bool needs = false;
	kora::Status status = kora::bdb::domain_needs_rebuild(*pDb, &needs);
	if (!status.ok())
		KORA_RECORD(status);  // the absent stamp too: the caller may ask why
	return needs ? 1 : 0;
}
