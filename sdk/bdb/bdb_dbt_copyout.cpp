// bdb_dbt_copyout.cpp - KORABDbDbtCopyout: a record item into a growing buffer pair.
#include <climits>
#include <cstring>

#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace kora::bdb {

// Grows the pair to the item's length, copies it and sets the size to the length.
// An item of length 0 cannot be copied (the pair's grow refuses a size of 0).
Status copy_out(const DBT &item, void **ppData, int *pcbAlloc) noexcept {
	if (item.size > INT_MAX)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY);
	const int length = static_cast<int>(item.size);
	Status status = grow_pair(ppData, pcbAlloc, length);
	if (!status.ok()) {
		KORA_LOG_ERR("KORACheckAndRealloc failed. koraerr=0x%04X", static_cast<unsigned>(status.code()));
		return status;
	}
	std::memcpy(*ppData, item.data, item.size);
	*pcbAlloc = length;
	return Status::Ok();
}

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORABDbDbtCopyout(const KORADBT *pItem, void **ppData, int *pcbAlloc) {
	if (pItem == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status status = kora::bdb::copy_out(DBT{pItem->data, pItem->size}, ppData, pcbAlloc);
	return status.ok() ? 0 : KORA_FAIL(status);
}
