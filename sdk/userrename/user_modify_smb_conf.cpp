// user_modify_smb_conf.cpp - KORAUserModifySmbConf: a user rename carried into the
// invalid-user, write and read list of every share, and smb.conf written again.
//
// The shares whose lists change are collected while the cursor walks the cache and
// stored after it (share_lists_rewrite.cpp): a store into the btree under a cursor
// may make it skip shares. Only the end of the cache ends the walk well.
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "share/share_internal.hpp"
#include "userrename/userrename_internal.hpp"

namespace kora::userrename {

namespace {

// The walk's failure in the words of the step that failed; a list's failure was
// logged by the list itself.
void log_walk_failure(const share::ListsRewritten &rewritten, const Status &st) {
	const unsigned code = static_cast<unsigned>(st.code());
	if (rewritten.walk.step == dbcache::ChangedWalkStep::kCursor)
		KORA_LOG_ERR("KORAShareDBCursorGet() error. koraerr=0x%04X", code);
	else if (rewritten.walk.step == dbcache::ChangedWalkStep::kStore)
		KORA_LOG_ERR("KORAShareDBSet %s failed. koraerr=0x%04X", rewritten.failed_share.c_str(), code);
}

}  // namespace

Status rename_in_shares(const KLIBSZHASH &map) {
	share::ShareCache cache;
	if (Status st = share::open_share_cache(&cache); !st.ok())
		return st;
	const auto rename = [&map](std::string_view list, std::string *out, bool *changed) {
		return rename_in_list(list, map, out, changed);
	};
	share::ListsRewritten rewritten;
	Status st = share::rewrite_share_lists(cache->pShareDB, rename, &rewritten);
	if (!st.ok()) {
		log_walk_failure(rewritten, st);
		return st;
	}
	// Written even when no list changed, as long as the cache holds a share.
	if (rewritten.walk.visited > 0 && !(st = share::dump_cache(cache->pShareDB)).ok())
		KORA_LOG_ERR("KORAShareDBDump failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace kora::userrename

extern "C" KORA_EXPORT int KORAUserModifySmbConf(PKLIBSZHASH pMap) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pMap == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::userrename::rename_in_shares(*pMap);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
