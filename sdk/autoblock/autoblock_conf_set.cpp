// autoblock_conf_set.cpp - KORAAutoBlockConfSet: the auto-block settings that
// differ from the stored ones written into the main settings file under its lock,
// then the FTP daemon told to reload.
#include <cstdio>

#include "autoblock/autoblock_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "kora/file.h"
#include "kora/lock.h"
#include "lock/lock_table.hpp"

namespace kora::autoblock {

namespace {

// Adds `key` with the number `wanted` when it differs from `stored`.
Status put_number(PKLIBSZHASH *changes, const char *key, int wanted, int stored) {
	if (wanted == stored)
		return Status::Ok();
	char text[32];
	std::snprintf(text, sizeof text, "%d", wanted);
	return hash::set_value(changes, key, text);
}

// The changed fields as key and text pairs.
Status collect_changes(const KORAAUTOBLOCKCONF &wanted, const KORAAUTOBLOCKCONF &stored,
                       HashOwner &changes) {
	PKLIBSZHASH hash = changes.release();
	Status st = put_number(&hash, SZK_AUTOBLOCK_ATTEMPTS, wanted.iAttempts, stored.iAttempts);
	if (st.ok())
		st = put_number(&hash, SZK_AUTOBLOCK_ATTEMPT_MIN, wanted.iAttemptMin, stored.iAttemptMin);
	if (st.ok())
		st = put_number(&hash, SZK_AUTOBLOCK_EXPIRE_DAY, wanted.iExpireDay, stored.iExpireDay);
	if (st.ok() && (wanted.fNotify != 0) != (stored.fNotify != 0))
		st = hash::set_value(&hash, SZK_AUTOBLOCK_NOTIFY, wanted.fNotify != 0 ? "yes" : "no");
	changes.reset(hash);
	return st;
}

// Writes the changes under the exclusive lock and reloads ftpd while holding it.
Status write_changes(KLIBSZHASH *changes) {
	if (Status st = acquire_locks(KLIB_LOCK_REQ_KORAINFO_EX, KLIB_LOCK_TIMEOUT); !st.ok()) {
		KORA_LOG_ERR("ErrKLIBFileLock() failed!! file=[%s], koraerr=[0x%04X]", SZF_KORA_INFO,
		             static_cast<unsigned>(st.code()));
		return st;
	}
	int changed = 0;
	Status st = file::set_keys(SZF_KORA_INFO, changes, nullptr, SZ_KORA_INFO_FORMAT, changed);
	if (!st.ok())
		KORA_LOG_ERR("KLIBFileSetKeys() failed!! szFile=[%s], koraerr=[0x%04X]", SZF_KORA_INFO,
		             static_cast<unsigned>(st.code()));
	else
		reload_ftpd();  // its outcome does not change the result
	Status released = release_locks(LOCK_KORAINFO);
	return st.ok() ? released : st;
}

Status set_conf(const KORAAUTOBLOCKCONF &wanted) {
	PKLIBSZHASH hash = nullptr;
	if (Status st = hash::allocate(KLIB_SZHASH_INIT_SLOTS, 512, &hash); !st.ok())
		return st;
	HashOwner changes(hash);
	KORAAUTOBLOCKCONF stored{};
	if (Status st = get_conf(&stored); !st.ok()) {
		KORA_LOG_ERR("Fail to get original auto block configuration from /etc/korainfo.conf, "
		             "koraerr=[0x%04X]",
		             static_cast<unsigned>(st.code()));
		return st;
	}
	if (Status st = collect_changes(wanted, stored, changes); !st.ok())
		return st;
	return write_changes(changes.get());
}

}  // namespace

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int KORAAutoBlockConfSet(const KORAAUTOBLOCKCONF *pConf) {
	// A negative expiry means nothing a block could last: it is not stored (the add
	// reads one found stored as never).
	if (pConf == nullptr || pConf->iExpireDay < 0)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::guarded([&] { return kora::autoblock::set_conf(*pConf); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
