// user_get_by_uid.cpp - KORAUserGetByUid: the record of the first user stored
// under a uid, and the account name the event log asks for.
#include "account/user_lookup.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

Status read_user_by_uid(const KORAUSERDB &db, int uid, KORAUSER **ppUser) {
	std::string key;
	Status st = dbcache::first_value(db.pPWDUID, dbcache::with_nul(id_key(uid)), &key);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Fail(KORA_USER_ERR_NOT_FOUND);
	if (!st.ok())
		return st;
	key.resize(std::char_traits<char>::length(key.c_str()));
	return read_user(db, dbcache::with_nul(key), ppUser);
}

}  // namespace

Status get_user_by_uid(int uid, KORAUSER **ppUser) {
	return read_users(kReadsUid | kReadsRecord, [&](const KORAUSERDB &db) { return read_user_by_uid(db, uid, ppUser); });
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserGetByUid(int uid, KORAUSER **ppUser) {
	if (ppUser == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	const kora::Status st = kora::guarded([&] { return kora::account::get_user_by_uid(uid, ppUser); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
