// bdb_sync.cpp - writes a file's records out of the library's page cache, so that
// a writer learns of a full device before it hands the file over.
#include <cerrno>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"

namespace kora::bdb {

Status sync_file(const KORABDB &handle) noexcept {
	if (handle.pDB->sync(handle.pDB, 0) != 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->sync failed.", sys_errno);
		return Status::Fail(write_code(sys_errno), sys_errno);
	}
	return Status::Ok();
}

}  // namespace kora::bdb
