// bsd_check_and_realloc.cpp - KORACheckAndRealloc and KORABDbFree: the growing
// buffer pair every getter of the database layer copies its records into.
#include <cerrno>
#include <cstdlib>

#include "bdb/bdb_handle.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace kora::bdb {

// Sizes are compared as unsigned: the pair's size is a signed 32-bit field in the
// records that use it, but a capacity is never negative.
Status grow_pair(void **ppData, int *pcbAlloc, int cbNeed) noexcept {
	if (cbNeed == 0 || pcbAlloc == nullptr || ppData == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	const auto need = static_cast<unsigned>(cbNeed);
	if (*ppData == nullptr) {
		void *fresh = std::calloc(1, need);
		if (fresh == nullptr) {
			Status failed = Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
			KORA_LOG_ERR("NULL == *ppData, NULL == malloc(%d). errno=%d/%m", cbNeed, failed.sys_errno());
			return failed;
		}
		*ppData = fresh;
		*pcbAlloc = cbNeed;
		return Status::Ok();
	}
	if (*pcbAlloc == 0)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);  // a buffer without a size
	if (need <= static_cast<unsigned>(*pcbAlloc))
		return Status::Ok();
	void *grown = std::realloc(*ppData, need);
	if (grown == nullptr) {
		Status failed = Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
		std::free(*ppData);  // the pair stays valid: released and NULL
		*ppData = nullptr;
		errno = failed.sys_errno();
		KORA_LOG_ERR("NULL != *ppData, cbNeed=[%d] > *pcbAlloc=[%d]. errno=%d/%m", cbNeed,
		             *pcbAlloc, failed.sys_errno());
		return failed;
	}
	*ppData = grown;
	*pcbAlloc = cbNeed;
	return Status::Ok();
}

void free_buffer(void *data) noexcept { std::free(data); }

}  // namespace kora::bdb

extern "C" KORA_EXPORT int KORACheckAndRealloc(void **ppData, int *pcbAlloc, int cbNeed) {
	kora::Status status = kora::bdb::grow_pair(ppData, pcbAlloc, cbNeed);
	return status.ok() ? 0 : KORA_FAIL(status);
}

extern "C" KORA_EXPORT void KORABDbFree(void *pData) { kora::bdb::free_buffer(pData); }
