// group_rename_in_shares.cpp - the second step of a group rename: in the invalid-user,
// write and read list of every share the first entry "@" + old name becomes "@" +
// new name, and smb.conf is written.
#include "account/account_internal.hpp"
#include "groupset/groupset_internal.hpp"
#include "share/share_internal.hpp"

namespace kora::groupset {

namespace {

// One list of a share: the renamed list in *out (the list itself when unchanged).
Status rename_entry(const char *list, const std::string &old_name, const char *new_name, std::string *out,
                    bool *changed) {
	bool replaced = false;
	Status st = account::replace_group_entry(list, old_name, new_name, out, &replaced);
	if (!st.ok()) {
		KORA_LOG_ERR("ReplaceGrpInString fail KORAErr=[0x%04X]", static_cast<unsigned>(st.code()));
		return st;
	}
	if (replaced)
		*changed = true;
	else
		out->assign(list);
	return Status::Ok();
}

}  // namespace

void CloseShareCache::operator()(KORASHAREDB *db) const noexcept { dbcache::close_handle(share::kShares, db); }

Status open_share_cache(ShareCache *cache) {
	KORASHAREDB *opened = nullptr;
	if (!dbcache::open_default(share::kShares, &opened).ok())
		return Status::Fail(KLIB_ERR_OPEN);
	cache->reset(opened);
	return Status::Ok();
}

Status rename_in_shares(KORASHAREDB *shares, const std::string &old_name, const char *new_name) {
	const auto rename = [&](const KORASHARE &share, share::ShareLists *lists, bool *changed) {
		Status st = rename_entry(share.szInvalidUsers, old_name, new_name, &lists->invalid_users, changed);
		if (st.ok())
			st = rename_entry(share.szWriteList, old_name, new_name, &lists->write_list, changed);
		if (st.ok())
			st = rename_entry(share.szReadList, old_name, new_name, &lists->read_list, changed);
		return st;
	};
	size_t visited = 0;
	Status st = share::rewrite_share_lists(shares->pShareDB, rename, &visited);
	if (st.ok() && visited > 0 && !(st = share::dump_cache(shares->pShareDB)).ok())
		KORA_LOG_ERR("KORAShareDBDump failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace kora::groupset
