// bdb_cursor_set_type.cpp - KORABDbCursorSetType: what the next cursor read returns.
#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace kora::bdb {

Status set_cursor_type(KORABDB &handle, int type) noexcept {
	if (type < KORA_BDB_CURSOR_KEY || type > KORA_BDB_CURSOR_PREV)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	handle.iCursorType = type;
	return Status::Ok();
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbCursorSetType(KORABDB *pDb, int iType) {
	if (pDb == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	if (kora::Status st = kora::bdb::set_cursor_type(*pDb, iType); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
