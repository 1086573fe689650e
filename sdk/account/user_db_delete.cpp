// user_db_delete.cpp - KORAUserDBDelete: a local user removed from the cache, its own
// uid index entry only (another user of the same uid keeps his).
#include "account/account_internal.hpp"
#include "core/export.hpp"

namespace kora::account {

bool is_system_user(int uid) noexcept {
	unsigned id = static_cast<unsigned>(uid);
	return id <= 1024u || (id == 1025u && KORAUserIsGuestSupport() == 1);
}

using dbcache::with_nul;

Status delete_user(const KORAUSERDB &db, const char *name, int) {
	std::string line;
	std::string_view fields[7];
	if (Status st = passwd_fields(db, with_nul(name), &line, fields); !st.ok())
		return st;
	int uid = field_int(fields[2]);
	if (is_system_user(uid))
		return Status::Fail(KORA_USER_ERR_SYSTEM);
	return delete_account(db.pPWDUID, uid, with_nul(name), {db.pPWDName, db.pPWDSMB, db.pPWDKoraser, db.pPWDShadow});
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserDBDelete(KORAUSERDB *pUserDb, const char *szUpperName) {
	return kora::dbcache::export_delete(kora::account::kUsers, pUserDb, szUpperName, -1);
}
