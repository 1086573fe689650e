// net_conf_set_mtu_value.cpp - KORANetConfSetMTUValue: stores an interface's MTU as
// "<name>_mtu" in the main settings file, under its lock.
#include <cstdio>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "core/status.hpp"
#include "file/file_internal.hpp"
#include "kora/lock.h"
#include "lock/lock_table.hpp"
#include "net/net_internal.hpp"

namespace {

using kora::Status;

// The key is formed in 12 bytes: names of up to 7 characters give "<name>_mtu",
// longer ones the key's first 11 characters (readers of the file use the same).
constexpr size_t kKeySize = 12;

// The settings file's setter with its own checks of the key and value.
Status set_in_settings(const char *key, const char *value) noexcept {
	if (!kora::file::key_is_writable(key) || kora::has_line_break(key) || kora::has_line_break(value))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return kora::guarded(
	    [&] { return kora::file::set_key_value(SZF_KORA_INFO, key, value, SZ_KORA_INFO_FORMAT); });
}

}  // namespace

namespace kora::net {

// The lock, the write and the release, each failure logged with its code in this
// module's "file (line) " form; the release goes whatever the write gave, and its
// failure is the result.
Status store_mtu(const char *mtu, const char *name) noexcept {
	if (Status st = kora::acquire_locks(KLIB_LOCK_REQ_KORAINFO_EX, KLIB_LOCK_TIMEOUT); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to lock korainfo(%X)", st.code());
		return st;
	}
	char key[kKeySize];
	snprintf(key, sizeof(key), "%s_mtu", name);
	Status stored = set_in_settings(key, mtu);
	if (!stored.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to set MTU value(%X)", stored.code());
	if (Status released = kora::release_locks(LOCK_KORAINFO); !released.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to unlock korainfo(%X)", released.code());
		return released;
	}
	return stored;
}

}  // namespace kora::net

extern "C" KORA_EXPORT int KORANetConfSetMTUValue(const char *szMtu, const char *szName) {
	if (szMtu == nullptr || szName == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	Status st = kora::net::store_mtu(szMtu, szName);
	return st.ok() ? 0 : KORA_FAIL(st);
}
