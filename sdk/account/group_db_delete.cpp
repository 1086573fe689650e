// group_db_delete.cpp - KORAGroupDBDelete: a local group removed from the cache, its
// own gid index entry only (another group of the same gid keeps its entry).
#include "account/account_internal.hpp"
#include "core/export.hpp"

namespace kora::account {

using dbcache::with_nul;

Status delete_group(const KORAGROUPDB &db, const char *name, int) {
	std::string key(name);
	std::string line;
	Status st = dbcache::get_value(db.pGRPName, with_nul(key), &line);
	if (!st.ok())
		return Status::Fail(st.code() == KLIB_ERR_NOT_FOUND ? KORA_GROUP_ERR_NOT_FOUND : st.code(), st.sys_errno());
	KORAGROUP *group = nullptr;
	st = unpack_group(std::string_view(line.c_str()), &group);
	int gid = group != nullptr ? group->gid : 0;
	free_group(group);
	if (!st.ok()) {
		KORA_LOG_ERR("KORAGroupDBUnpack failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	if (is_system_group(gid))
		return Status::Fail(KORA_GROUP_ERR_SYSTEM);
	return delete_account(db.pGRPGID, gid, with_nul(key), {db.pGRPName, db.pGRPDesc});
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupDBDelete(KORAGROUPDB *pGroupDb, const char *szUpperName, int cbName) {
	return kora::dbcache::export_delete(kora::account::kGroups, pGroupDb, szUpperName, cbName);
}
