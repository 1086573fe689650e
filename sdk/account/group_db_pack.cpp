// group_db_pack.cpp - KORAGroupDBPackFromUnix: the group line of a struct group, its
// members kept only when the user cache holds them.
#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

// The members that exist, against the caller's check or the user cache opened now.
Status valid_members(char *const *members, const MemberCheck *check, std::string *valid) {
	if (check != nullptr)
		return filter_valid_users(members, check->domain, nullptr, check->users, valid, check->answers);
	UserCache users;
	if (Status st = open_user_cache(&users, dbcache::file_bit(kUserName)); !st.ok())
		return st;
	return filter_valid_users(members, query_domain(), nullptr, users.get(), valid);
}

}  // namespace

Status group_line(struct group *group, std::string *line, const MemberCheck *check) {
	static char password[] = "x";
	group->gr_passwd = password;
	static char *const kNoMembers[] = {nullptr};
	char *const *members = group->gr_mem != nullptr ? group->gr_mem : kNoMembers;
	std::string valid;
	Status st = valid_members(members, check, &valid);
	if (!st.ok()) {
		KORA_LOG_ERR("KORAUserGetValidUserList() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	try {
		// "%s:%s:%d:%s", put together directly: a walk makes one for every group.
		line->assign(group->gr_name).append(":").append(group->gr_passwd).append(":");
		line->append(std::to_string(static_cast<int>(group->gr_gid))).append(":").append(valid);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupDBPackFromUnix(struct group *pGroup, void **ppData, int *pcbAlloc) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pGroup == nullptr || ppData == nullptr || pcbAlloc == nullptr || (*ppData != nullptr && *pcbAlloc == 0)) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		if (pGroup->gr_name == nullptr || pGroup->gr_name[0] == '\0') {
			KORA_SET_ERROR(KORA_GROUP_ERR_BAD_NAME);
			return -1;
		}
		std::string line;
		kora::Status st = kora::account::group_line(pGroup, &line);
		if (st.ok())
			st = kora::account::copy_to_pair(line, ppData, pcbAlloc);
		return st.ok() ? static_cast<int>(line.size()) + 1 : KORA_FAIL(st);
	});
}
