// bdb_delete_pair.cpp - removes one record of a key, chosen by its value: an id
// index holds several accounts under one id, and removing one account must leave
// the others' records in place.
#include <cerrno>
#include <cstring>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"

namespace kora::bdb {

namespace {

bool same_bytes(const DBT &a, const DBT &b) noexcept {
	return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

// One positioned read: R_CURSOR positions at the first record at or after `key`.
Status seq(const KORABDB &handle, DBT *key, DBT *value, unsigned flag, bool *end) noexcept {
	int read = handle.pDB->seq(handle.pDB, key, value, flag);
	if (read < 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->seq failed.", sys_errno);
		return Status::Fail(read_code(sys_errno), sys_errno);
	}
	*end = read > 0;
	return Status::Ok();
}

}  // namespace

// Walks the records of `key` from its first one (duplicates are kept together, in
// the order they were stored) and removes the first whose value matches.
Status delete_pair(const KORABDB &handle, const DBT &key, const DBT &value) noexcept {
	DBT at = key, found{};
	bool end = false;
	Status status = seq(handle, &at, &found, R_CURSOR, &end);
	while (status.ok() && !end && same_bytes(at, key)) {
		if (same_bytes(found, value)) {
			if (handle.pDB->del(handle.pDB, &at, R_CURSOR) != 0) {
				int sys_errno = errno;
				KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->del failed.", sys_errno);
				return Status::Fail(delete_code(sys_errno), sys_errno);
			}
			return Status::Ok();
		}
		status = seq(handle, &at, &found, R_NEXT, &end);
	}
	return status.ok() ? Status::Fail(KLIB_ERR_NOT_FOUND) : status;
}

Status remove_pair(const KORABDB &handle, std::string_view key, std::string_view value) noexcept {
	return delete_pair(handle, item_of(key), item_of(value));
}

}  // namespace kora::bdb
