// share_db_delete.cpp - KORAShareDBDelete: a share removed from the cache.
#include "core/export.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

Status delete_share(const KORASHAREDB &db, const char *name, int) {
	std::string key;
	if (Status st = share_key(name, &key); !st.ok()) {
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper [%s] failed.", name);
		return st;
	}
	if (Status st = dbcache::delete_key(db.pShareDB, dbcache::with_nul(key)); !st.ok())
		return st;
	(void)dbcache::delete_key(db.pShareDB, text_key(key));  // only ever used beside its share
	return Status::Ok();
}

}  // namespace kora::share

extern "C" KORA_EXPORT int KORAShareDBDelete(KORASHAREDB *pShareDb, const char *szName) {
	return kora::dbcache::export_delete(kora::share::kShares, pShareDb, szName, -1);
}
