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

constexpr int kLowestUid = 1024;
constexpr int kHighestUid = 3072;

// The highest uid of the index (its last key), for a cache without the counter.
Status highest_uid(KORABDB *index, int *uid) {
	dbcache::Walk walk(index);
	std::string last;
	while (walk.next())
		last.assign(walk.key());
	if (!walk.status().ok())
		return walk.status();
	*uid = std::atoi(last.c_str());
	return Status::Ok();
}

Status search_start(KORABDB *index, int *start) {
	int32_t counter = 0;
	Status st = dbcache::get_counter(index, SZK_USER_CURRENT_UID, sizeof SZK_USER_CURRENT_UID - 1, &counter);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		st = highest_uid(index, &counter);
	else if (!st.ok())
		return Status::Fail(KORA_USER_ERR_COUNTER, st.sys_errno());
	if (!st.ok())
		return st;
	const long next = static_cast<long>(counter) + 1;
	*start = next > kLowestUid && next <= kHighestUid ? static_cast<int>(next) : kLowestUid;
	return Status::Ok();
}

Status uid_taken(KORABDB *index, int uid, bool *taken) {
	std::string_view value;
	Status st = dbcache::get_view(index, dbcache::with_nul(id_key(uid)), &value);
	*taken = st.ok();
	return st.ok() || st.code() == KLIB_ERR_NOT_FOUND ? Status::Ok() : st;
}

}  // namespace

Status free_uid(KORAUSERDB *db, int *uid) {
	int start = 0;
	if (Status st = search_start(db->pPWDUID, &start); !st.ok())
		return st;
	int candidate = start;
	do {
		bool taken = is_system_user(candidate);
		if (!taken)
			if (Status st = uid_taken(db->pPWDUID, candidate, &taken); !st.ok())
				return st;
		if (!taken) {
			*uid = candidate;
			return Status::Ok();
		}
		candidate = candidate == kHighestUid ? kLowestUid : candidate + 1;
	} while (candidate != start);
	return Status::Fail(KORA_USER_ERR_NO_FREE_UID);
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserGetFreeUid(KORAUSERDB *pUserDb) {
	if (pUserDb == nullptr)
		return -1;
	int uid = -1;
	const kora::Status st = kora::guarded([&] { return kora::account::free_uid(pUserDb, &uid); });
	return st.ok() ? uid : KORA_FAIL(st);
}
