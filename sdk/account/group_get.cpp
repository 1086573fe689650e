// group_get.cpp - KORAGroupGet: a group record by name, in any case, read under the
// account locks from the live group cache.
#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "lock/lock_table.hpp"

namespace kora::account {

Status group_key(const char *name, std::string *key) {
	Status st = upper_key(name, key);
	// The key must fit the lookup's buffer with its NUL: a longer one would come back
	// empty from the upper-caser, and its length read past the buffer.
	if (st.ok() && key->size() + 1 > kGroupKeyBuffer)
		st = Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (!st.ok())
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed, str=%s.", name);
	return st;
}

Status read_group(const KORAGROUPDB &db, const std::string &key, KORAGROUP **ppGroup) {
	std::string line;
	Status st = dbcache::get_value(db.pGRPName, dbcache::with_nul(key), &line);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Fail(KORA_GROUP_ERR_NOT_FOUND);
	if (!st.ok())
		return st;
	st = unpack_group(std::string_view(line.c_str()), ppGroup);
	if (!st.ok())
		KORA_LOG_ERR("KORAGroupDBUnpack failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

Status get_group(const char *name, KORAGROUP **ppGroup) {
	std::string key;
	if (Status st = group_key(name, &key); !st.ok())
		return st;
	(void)settle_left_change();  // a failure is logged; the lookup reads what is there
	return with_locks(KLIB_LOCK_REQ_PW_GR_SH, KLIB_LOCK_TIMEOUT, [&] {
		GroupCache cache;
		Status st = open_group_cache(&cache);
		return st.ok() ? read_group(*cache, key, ppGroup) : st;
	});
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupGet(const char *szName, KORAGROUP **ppGroup) {
	if (szName == nullptr || ppGroup == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	const kora::Status st = kora::guarded([&] { return kora::account::get_group(szName, ppGroup); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
