// bdb_get.cpp - KORABDbGet: the value of one key into a growing buffer pair.
#include <cerrno>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status get_view(const KORABDB &handle, const DBT &key, DBT *value) noexcept {
	*value = DBT{};
	int found = handle.pDB->get(handle.pDB, &key, value, 0);
	if (found < 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->get failed.", sys_errno);
		return Status::Fail(read_code(sys_errno), sys_errno);
	}
	return found > 0 ? Status::Fail(KLIB_ERR_NOT_FOUND) : Status::Ok();
}

Status read_value(const KORABDB &handle, std::string_view key, std::string_view *value) noexcept {
	DBT found;
	Status status = get_view(handle, item_of(key), &found);
	if (status.ok())
		*value = bytes_of(found);
	return status;
}

Status get_record(const KORABDB &handle, const DBT &key, void **ppData, int *pcbAlloc) noexcept {
	DBT value;
	Status status = get_view(handle, key, &value);
	return status.ok() ? copy_out(value, ppData, pcbAlloc) : status;
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbGet(KORABDB *pDb, const void *pKey, int cbKey, void **ppData,
                                      int *pcbAlloc) {
	if (pDb == nullptr || pKey == nullptr || cbKey <= 0 || ppData == nullptr || pcbAlloc == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::get_record(*pDb, kora::bdb::item_of(pKey, cbKey), ppData, pcbAlloc);
	return status.ok() ? 0 : KORA_FAIL(status);
}
