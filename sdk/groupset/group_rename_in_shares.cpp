// group_rename_in_shares.cpp - the second step of a group rename: in the invalid-user,
// write and read list of every share the first entry "@" + old name becomes "@" +
// new name, and smb.conf is written.
#include "account/account_internal.hpp"
#include "groupset/groupset_internal.hpp"
#include "share/share_internal.hpp"

namespace kora::groupset {

namespace {

// One list of a share: the first entry "@" + old name renamed, in *out.
Status rename_entry(std::string_view list, const std::string &old_name, const char *new_name, std::string *out,
                    bool *changed) {
	Status st = account::replace_group_entry(list, old_name, new_name, out, changed);
	if (!st.ok())
		KORA_LOG_ERR("ReplaceGrpInString fail KORAErr=[0x%04X]", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

Status rename_in_shares(KORASHAREDB *shares, const std::string &old_name, const char *new_name) {
	const auto rename = [&](std::string_view list, std::string *out, bool *changed) {
		return rename_entry(list, old_name, new_name, out, changed);
	};
	share::ListsRewritten rewritten;
	Status st = share::rewrite_share_lists(shares->pShareDB, rename, &rewritten);
	if (!st.ok() && rewritten.walk.step == dbcache::ChangedWalkStep::kStore)
		KORA_LOG_ERR("KORAShareDBSet failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (st.ok() && rewritten.walk.visited > 0 && !(st = share::dump_cache(shares->pShareDB)).ok())
		KORA_LOG_ERR("KORAShareDBDump failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace kora::groupset
