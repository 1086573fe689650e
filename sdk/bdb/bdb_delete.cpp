// bdb_delete.cpp - KORABDbDelete: removes every record of a key.
#include <cerrno>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status delete_records(const KORABDB &handle, const DBT &key) noexcept {
	int removed = handle.pDB->del(handle.pDB, &key, 0);
	if (removed < 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->del failed.", sys_errno);
		return Status::Fail(delete_code(sys_errno), sys_errno);
	}
	return removed > 0 ? Status::Fail(KLIB_ERR_NOT_FOUND) : Status::Ok();
}

Status remove_key(const KORABDB &handle, std::string_view key) noexcept {
	return delete_records(handle, item_of(key));
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbDelete(KORABDB *pDb, const void *pKey, int cbKey) {
	if (pDb == nullptr || pKey == nullptr || cbKey <= 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::delete_records(*pDb, kora::bdb::item_of(pKey, cbKey));
	return status.ok() ? 0 : KORA_FAIL(status);
}
