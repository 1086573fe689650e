// bdb_close.cpp - KORABDbClose: closes a cache file and frees its handle, and the
// handle owner that does the same silently on error paths.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace kora::bdb {

void HandleDeleter::operator()(KORABDB *handle) const noexcept {
	if (handle->pDB != nullptr)
		(void)handle->pDB->close(handle->pDB);  // an error path: its own failure counts
	if (handle->fdChecked >= 0)
		(void)::close(handle->fdChecked);
	std::free(handle);
}


// The handle goes in every case: a failed close cannot be retried on the library's
// handle, so the failure is only reported.
Status close_file(KORABDB *handle) noexcept {
	if (handle == nullptr)
		return Status::Ok();
	HandleOwner owner(handle);
	DB *db = std::exchange(owner->pDB, nullptr);
	if (db->close(db) != 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->close failed.", sys_errno);
		int code = close_code(sys_errno);
		if (code != 0)
			return Status::Fail(code, sys_errno);
	}
	return Status::Ok();
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbClose(KORABDB *pDb) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::close_file(pDb);
	if (!status.ok())
		KORA_RECORD(status);
	return 0;
}
