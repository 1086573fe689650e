// korainfo_set_key_value.cpp - KORAINFOSetKeyValue: the locked setter of the main
// settings file /etc/korainfo.conf, for processes that share it.
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"
#include "kora/lock.h"
#include "lock/lock_table.hpp"

namespace {

using kora::Status;

// The lock, the setter and the release; the input is checked first, so refused
// input never waits for the lock. The release goes on both outcomes; its failure is
// the result when the set went well.
Status set_locked(const char *key, const char *value) noexcept {
	if (key == nullptr || value == nullptr || !kora::file::key_is_writable(key) || kora::has_line_break(key) ||
	    kora::has_line_break(value))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = kora::acquire_locks(KLIB_LOCK_REQ_KORAINFO_EX, KLIB_LOCK_TIMEOUT); !st.ok())
		return st;
	Status set = kora::guarded(
	    [&] { return kora::file::set_key_value(SZF_KORA_INFO, key, value, SZ_KORA_INFO_FORMAT); });
	Status released = kora::release_locks(LOCK_KORAINFO);
	return released.ok() ? set : released;
}

}  // namespace

extern "C" KORA_EXPORT int KORAINFOSetKeyValue(const char *szKey, const char *szValue) {
	Status st = set_locked(szKey, szValue);
	return st.ok() ? 0 : KORA_FAIL(st);
}
