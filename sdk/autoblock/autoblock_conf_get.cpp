// autoblock_conf_get.cpp - KORAAutoBlockConfGet: the auto-block settings read from
// the main settings file under its shared lock.
#include <cstdlib>
#include <cstring>

#include "autoblock/autoblock_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "kora/file.h"
#include "kora/lock.h"
#include "list/list_internal.hpp"
#include "lock/lock_table.hpp"

namespace kora::autoblock {

namespace {

constexpr const char *kKeys[] = {SZK_AUTOBLOCK_ATTEMPTS, SZK_AUTOBLOCK_ATTEMPT_MIN,
                                 SZK_AUTOBLOCK_EXPIRE_DAY, SZK_AUTOBLOCK_NOTIFY};

Status out_of_memory() {
	KORA_LOG_ERR("Out of memory!!");
	return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
}

// The key list and the hash the reader fills, 512 bytes each.
Status make_work(ListOwner &keys, HashOwner &values) {
	PKLIBSZLIST list = nullptr;
	PKLIBSZHASH hash = nullptr;
	if (!list::allocate(512, &list).ok())
		return out_of_memory();
	keys.reset(list);
	if (!hash::allocate(KLIB_SZHASH_INIT_SLOTS, 512, &hash).ok())
		return out_of_memory();
	values.reset(hash);
	for (const char *key : kKeys) {
		list = keys.release();
		Status st = list::push(&list, key);
		keys.reset(list);
		if (!st.ok())
			return out_of_memory();
	}
	return Status::Ok();
}

int number(const KLIBSZHASH *values, const char *key) {
	const char *value = SzKLIBSzHashGetValue(values, key);
	return value != nullptr ? std::atoi(value) : 0;
}

// Reads the four keys; the lock is taken by the caller.
Status read_keys(KORAAUTOBLOCKCONF *conf, KLIBSZLIST *keys, HashOwner &values) {
	PKLIBSZHASH hash = values.release();
	Status st = file::get_keys(SZF_KORA_INFO, keys, &hash, "=");
	values.reset(hash);
	if (!st.ok()) {
		KORA_LOG_ERR("KLIBFileGetKeys() failed!! szFile=[%s], koraerr=[0x%04X]", SZF_KORA_INFO,
		             static_cast<unsigned>(st.code()));
		return st;
	}
	conf->iAttempts = number(values.get(), SZK_AUTOBLOCK_ATTEMPTS);
	conf->iAttemptMin = number(values.get(), SZK_AUTOBLOCK_ATTEMPT_MIN);
	conf->iExpireDay = number(values.get(), SZK_AUTOBLOCK_EXPIRE_DAY);
	const char *notify = SzKLIBSzHashGetValue(values.get(), SZK_AUTOBLOCK_NOTIFY);
	conf->fNotify = notify != nullptr && std::strcmp(notify, "yes") == 0 ? 1 : 0;
	return Status::Ok();
}

}  // namespace

Status get_conf(KORAAUTOBLOCKCONF *conf, int timeout) {
	ListOwner keys;
	HashOwner values;
	if (Status st = make_work(keys, values); !st.ok())
		return st;
	if (Status st = acquire_locks(KLIB_LOCK_REQ_KORAINFO_SH, timeout); !st.ok()) {
		KORA_LOG_ERR("ErrKLIBFileLock() failed!! file=[%s], koraerr=[0x%04X]", SZF_KORA_INFO,
		             static_cast<unsigned>(st.code()));
		return st;
	}
	Status st = read_keys(conf, keys.get(), values);
	Status released = release_locks(LOCK_KORAINFO);
	return st.ok() ? released : st;
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int KORAAutoBlockConfGet(PKORAAUTOBLOCKCONF pConf) {
	if (pConf == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::guarded([&] { return kora::autoblock::get_conf(pConf); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
