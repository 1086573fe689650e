// smmsp_group_set.cpp - KORASmmspGroupSet: the member list of the group smmsp kept in
// step with the rsync accounts (a member added, renamed or removed), stored through
// the group setter.
#include <strings.h>

#include <string>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "groupset/groupset_internal.hpp"

namespace kora::groupset {

namespace {

// The members of smmsp; *missing when the group does not exist (the list then
// starts with the member "smmsp", the system account of that name).
Status current_members(std::vector<std::string> *members, bool *missing) {
	Status st = member_names(SZ_GROUP_SMMSP, members);
	*missing = st.code() == KORA_GROUP_ERR_NOT_FOUND;
	if (*missing) {
		members->assign(1, SZ_GROUP_SMMSP);
		return Status::Ok();
	}
	if (!st.ok())
		KORA_LOG_ERR("KORAGroupListMember [%s] failed. koraerr=0x%04X", SZ_GROUP_SMMSP,
		             static_cast<unsigned>(st.code()));
	return st;
}

// Every entry of the old member (any case), from the last to the first, renamed or
// removed; then the new member appended for an add.
void apply(std::vector<std::string> *members, const char *old_member, const char *new_member, int operation) {
	for (size_t i = members->size(); old_member != nullptr && i-- > 0;) {
		if (strcasecmp((*members)[i].c_str(), old_member) != 0)
			continue;
		if (operation == KORA_SMMSP_RENAME)
			(*members)[i] = new_member;
		else if (operation == KORA_SMMSP_REMOVE)
			members->erase(members->begin() + static_cast<std::ptrdiff_t>(i));
	}
	if (operation == KORA_SMMSP_ADD)
		members->emplace_back(new_member);
}

// Stores {smmsp, 25, members}: the group changed, or created when it was missing.
Status store(const std::vector<std::string> &members, bool missing) {
	std::vector<char *> array;
	for (const std::string &member : members)
		array.push_back(const_cast<char *>(member.c_str()));
	array.push_back(nullptr);
	KORAGROUP *raw = nullptr;
	Status st = account::alloc_group(&raw, SZ_GROUP_SMMSP, KORA_GROUP_SMMSP_GID, array.data());
	GroupRecord group(raw);
	if (st.ok())
		st = set_group(missing ? nullptr : SZ_GROUP_SMMSP, group.get());
	if (!st.ok())
		KORA_LOG_ERR("KORAGroupSet [%s] failed. koraerr=0x%04X", SZ_GROUP_SMMSP, static_cast<unsigned>(st.code()));
	return st;
}

bool needs_met(const char *old_member, const char *new_member, int operation) noexcept {
	switch (operation) {
		case KORA_SMMSP_ADD: return new_member != nullptr;
		case KORA_SMMSP_RENAME: return old_member != nullptr && new_member != nullptr;
		case KORA_SMMSP_REMOVE: return old_member != nullptr;
		default: return false;
	}
}

Status set_smmsp(const char *old_member, const char *new_member, int operation) {
	std::vector<std::string> members;
	bool missing = false;
	if (Status st = current_members(&members, &missing); !st.ok())
		return st;
	apply(&members, old_member, new_member, operation);
	return store(members, missing);
}

}  // namespace

Status set_smmsp_member(const char *old_member, const char *new_member, int operation) {
	if (!needs_met(old_member, new_member, operation))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return set_smmsp(old_member, new_member, operation);
}

}  // namespace kora::groupset

extern "C" KORA_EXPORT int KORASmmspGroupSet(const char *szOldMember, const char *szNewMember, int iOperation) {
	const kora::Status st =
	    kora::guarded([&] { return kora::groupset::set_smmsp_member(szOldMember, szNewMember, iOperation); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
