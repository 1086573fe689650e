// user_get_free_uid.cpp - KORAUserGetFreeUid: the next uid a new user can take,
// searched in 1024 to 3072 from the counter on, wrapping.
//
// The user database treats uid 1024, and 1025 while guest support is on, as system
// accounts that can never be deleted: the search passes over them.
#include "account/user_lookup.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

bool reserved_uid(int uid) noexcept { return is_system_user(uid); }

constexpr IdSearch kUidSearch{SZK_USER_CURRENT_UID, 1024, 3072, KORA_USER_ERR_NO_FREE_UID, reserved_uid};

}  // namespace

Status free_uid(KORAUSERDB *db, int *uid) { return free_id(db->pPWDUID, db->pPWDName, kUidSearch, uid); }

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserGetFreeUid(KORAUSERDB *pUserDb) {
	if (pUserDb == nullptr)
		return -1;
	int uid = -1;
	const kora::Status st = kora::guarded([&] { return kora::account::free_uid(pUserDb, &uid); });
	return st.ok() ? uid : KORA_FAIL(st);
}
