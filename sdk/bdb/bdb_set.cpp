// bdb_set.cpp - KORABDbSet: stores one record; a control key keeps a single record.
#include <cerrno>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace kora::bdb {

// A plain put would add a second record of a control key in a file with duplicate
// keys, so its old records go first (none there is no failure).
Status put_record(const KORABDB &handle, const DBT &key, const DBT &value) noexcept {
	if (is_control_key(key)) {
		Status removed = delete_records(handle, key);
		if (!removed.ok() && removed.code() != KLIB_ERR_NOT_FOUND)
			return removed;
	}
	DBT stored_key = key;
	if (handle.pDB->put(handle.pDB, &stored_key, &value, 0) != 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->put failed.", sys_errno);
		return Status::Fail(write_code(sys_errno), sys_errno);
	}
	return Status::Ok();
}

Status write_value(const KORABDB &handle, std::string_view key, std::string_view value) noexcept {
	return put_record(handle, item_of(key), item_of(value));
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbSet(KORABDB *pDb, const void *pKey, int cbKey, const void *pValue,
                                      int cbValue) {
	if (pDb == nullptr || pKey == nullptr || cbKey <= 0 || pValue == nullptr || cbValue <= 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::put_record(*pDb, kora::bdb::item_of(pKey, cbKey),
	                                            kora::bdb::item_of(pValue, cbValue));
	return status.ok() ? 0 : KORA_FAIL(status);
}
