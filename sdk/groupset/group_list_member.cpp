// group_list_member.cpp - KORAGroupListMember: the members of a group pushed onto the
// caller's list. The group "users" holds every listed local account, whatever its
// stored members say; another group's stored members count only while they are
// users of the user cache, written as that cache writes them.
#include <strings.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "groupset/groupset_internal.hpp"
#include "list/list_internal.hpp"
#include "userenum/userenum_internal.hpp"

namespace kora::groupset {

namespace {

// Every listed local account.
Status local_accounts(std::vector<std::string> *names) {
	KLIBSZLIST *work = nullptr;
	if (Status st = list::allocate(512, &work); !st.ok())
		return st;
	std::unique_ptr<KLIBSZLIST, decltype(&std::free)> owner(work, &std::free);
	int count = 0;
	Status st = userenum::enum_users(&work, ACCOUNT_TYPE_LOCAL, &count);
	owner.release();
	owner.reset(work);  // the list may have moved while it grew
	if (!st.ok())
		return st;
	for (int i = 0; i < work->nItem; ++i)
		names->emplace_back(work->rgszItem[i]);
	return Status::Ok();
}

// The stored members of a group that are users, in the filter's order.
Status stored_members(const char *name, std::vector<std::string> *names) {
	KORAGROUP *raw = nullptr;
	Status st = account::get_group(name, &raw);
	GroupRecord group(raw);
	if (!st.ok())
		return st;
	std::string list;
	if (st = account::filter_with_user_cache(group->rgszMember, &list); !st.ok())
		return st;
	for (size_t start = 0; start <= list.size();) {
		size_t comma = list.find(',', start);
		if (comma == std::string::npos)
			comma = list.size();
		if (comma > start)
			names->emplace_back(list.substr(start, comma - start));
		start = comma + 1;
	}
	return Status::Ok();
}

}  // namespace

Status member_names(const char *name, std::vector<std::string> *names) {
	return strcasecmp(name, "users") == 0 ? local_accounts(names) : stored_members(name, names);
}

Status list_members(const char *name, PKLIBSZLIST *list) {
	std::vector<std::string> names;
	Status st = member_names(name, &names);
	for (size_t i = 0; st.ok() && i < names.size(); ++i)
		st = list::push(list, names[i].c_str());
	return st;
}

}  // namespace kora::groupset

extern "C" KORA_EXPORT int KORAGroupListMember(const char *szName, PKLIBSZLIST *ppList) {
	if (szName == nullptr || ppList == nullptr || *ppList == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	const kora::Status st = kora::guarded([&] { return kora::groupset::list_members(szName, ppList); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
