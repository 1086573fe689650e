// share_db_pack.cpp - KORAShareDBPack: the packed form of a share record as the cache
// stores it, laid out afresh from the record's fields (its strings may lie anywhere).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "share/share_internal.hpp"

extern "C" KORA_EXPORT void *KORAShareDBPack(const KORASHARE *pShare) {
	return kora::c_boundary<void *>(nullptr, [&]() -> void * {
		if (pShare == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return nullptr;
		}
		std::string packed;
		kora::Status st = kora::share::pack_fields(kora::share::fields_of(*pShare), &packed);
		void *out = st.ok() ? std::malloc(packed.size()) : nullptr;
		if (st.ok() && out == nullptr) {
			st = kora::Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
			KORA_LOG_ERR("errno=%d/%m, malloc failed.", st.sys_errno());
		}
		if (!st.ok()) {
			KORA_FAIL(st);
			return nullptr;
		}
		std::memcpy(out, packed.data(), packed.size());
		return out;
	});
}
