// group_get_free_gid.cpp - KORAGroupGetFreeGid: the next gid a new group can take,
// searched in 65536 to 95536 from the counter on, wrapping.
#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

constexpr IdSearch kGidSearch{SZK_GROUP_CURRENT_GID, KORA_GROUP_FIRST_FREE_GID, KORA_GROUP_LAST_FREE_GID,
                              KORA_GROUP_ERR_NO_FREE_GID, nullptr};

}  // namespace

Status free_gid(KORAGROUPDB *db, int *gid) { return free_id(db->pGRPGID, db->pGRPName, kGidSearch, gid); }

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupGetFreeGid(KORAGROUPDB *pGroupDb) {
	if (pGroupDb == nullptr || pGroupDb->pGRPGID == nullptr)
		return -1;
	int gid = -1;
	const kora::Status st = kora::guarded([&] { return kora::account::free_gid(pGroupDb, &gid); });
	return st.ok() ? gid : KORA_FAIL(st);
}
