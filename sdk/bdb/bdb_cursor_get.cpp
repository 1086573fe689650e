// bdb_cursor_get.cpp - KORABDbCursorGet: the record the cursor type names, copied
// into the caller's key and value pairs, optionally passing over control keys.
#include <cerrno>

#include "bdb/bdb_errno.hpp"
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace {

using kora::Status;

// The library's sequential-read flag for a cursor type; next for any other value.
unsigned seq_flag(int32_t type) noexcept {
	switch (type) {
	case KORA_BDB_CURSOR_KEY: return R_CURSOR;
	case KORA_BDB_CURSOR_FIRST: return R_FIRST;
	case KORA_BDB_CURSOR_LAST: return R_LAST;
	case KORA_BDB_CURSOR_PREV: return R_PREV;
	default: return R_NEXT;
	}
}

// The type that reads on past a skipped control key: first and key positioned the
// cursor and go on forward, last goes on backward.
int32_t type_after_skip(int32_t type) noexcept {
	switch (type) {
	case KORA_BDB_CURSOR_KEY:
	case KORA_BDB_CURSOR_FIRST: return KORA_BDB_CURSOR_NEXT;
	case KORA_BDB_CURSOR_LAST: return KORA_BDB_CURSOR_PREV;
	default: return type;
	}
}

// One sequential read at the handle's cursor type. With the key type the caller's
// key pair says where to position.
Status read_record(const KORABDB &handle, void *const *ppKey, const int *pcbKey, DBT *key,
                   DBT *value) noexcept {
	*key = DBT{};
	if (handle.iCursorType == KORA_BDB_CURSOR_KEY) {
		if (*ppKey == nullptr || *pcbKey <= 0)
			return Status::Fail(KLIB_ERR_BAD_PARAMETER);
		*key = kora::bdb::item_of(*ppKey, *pcbKey);
	}
	int read = handle.pDB->seq(handle.pDB, key, value, seq_flag(handle.iCursorType));
	if (read < 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->seq failed.", sys_errno);
		return Status::Fail(kora::bdb::read_code(sys_errno), sys_errno);
	}
	return read > 0 ? Status::Fail(KLIB_ERR_END_OF_ENUM) : Status::Ok();
}

// Positions the cursor at the first record past every control key. The control
// keys are the keys starting with '#', which sort together right before every key
// starting with '$' or above, so that is the first record at or after the key "$"
// (none can be a control key).
Status seek_past_control_keys(const KORABDB &handle, DBT *key, DBT *value) noexcept {
	static const char kPastControl[] = "$";
	*key = DBT{const_cast<char *>(kPastControl), 1};
	int read = handle.pDB->seq(handle.pDB, key, value, R_CURSOR);
	if (read < 0) {
		int sys_errno = errno;
		KORA_LOG_ERRNO(LOG_ERR, sys_errno, "errno=%d/%m, db->seq failed.", sys_errno);
		return Status::Fail(kora::bdb::read_code(sys_errno), sys_errno);
	}
	return read > 0 ? Status::Fail(KLIB_ERR_END_OF_ENUM) : Status::Ok();
}

// Reads until a record to return, which is then copied. A skipped control key is
// never copied, so at the end the pairs still hold the last record returned. A
// forward read that meets a control key passes them all with one positioning
// instead of reading each (a share cache holds a control key beside every share).
Status read_next(KORABDB &handle, bool skip_control, void **ppKey, int *pcbKey, void **ppData,
                 int *pcbData) noexcept {
	for (;;) {
		DBT key, value;
		Status status = read_record(handle, ppKey, pcbKey, &key, &value);
		if (!status.ok())
			return status;
		if (skip_control && kora::bdb::is_control_key(key)) {
			handle.iCursorType = type_after_skip(handle.iCursorType);
			if (handle.iCursorType != KORA_BDB_CURSOR_NEXT)
				continue;  // backward: read on, one record at a time
			if (!(status = seek_past_control_keys(handle, &key, &value)).ok())
				return status;
		}
		status = kora::bdb::copy_out(key, ppKey, pcbKey);
		return status.ok() ? kora::bdb::copy_out(value, ppData, pcbData) : status;
	}
}

}  // namespace

namespace kora::bdb {

Status read_cursor(KORABDB &handle, int type, bool skip_control, void **ppKey, int *pcbKey,
                   void **ppData, int *pcbData) noexcept {
	handle.iCursorType = type;
	Status status = read_next(handle, skip_control, ppKey, pcbKey, ppData, pcbData);
	if (status.ok())
		handle.iCursorType = KORA_BDB_CURSOR_NEXT;
	return status;
}

Status read_at_cursor(KORABDB &handle, bool skip_control, void **ppKey, int *pcbKey, void **ppData,
                      int *pcbData) noexcept {
	return read_next(handle, skip_control, ppKey, pcbKey, ppData, pcbData);
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbCursorGet(KORABDB *pDb, int fSkip, void **ppKey, int *pcbKey,
                                            void **ppData, int *pcbData) {
	if (pDb == nullptr || ppKey == nullptr || pcbKey == nullptr || ppData == nullptr ||
	    pcbData == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	Status status =
	    kora::bdb::read_at_cursor(*pDb, fSkip == KORA_BDB_SKIP_CONTROL, ppKey, pcbKey, ppData, pcbData);
	return status.ok() ? 0 : KORA_FAIL(status);
}
