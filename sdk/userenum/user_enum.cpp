// user_enum.cpp - KORAUserEnum: the names of the listed accounts of the kinds asked
// for, the domain users the shares name first.
#include "account/user_lookup.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "list/list_internal.hpp"
#include "userenum/userenum_internal.hpp"

namespace kora::userenum {

namespace {

constexpr int kKindsMask = ACCOUNT_TYPE_LOCAL | ACCOUNT_TYPE_DOMAIN;
constexpr int kSharesDomainUsers = 4;

Status push_listed(PKLIBSZLIST *list, int kinds, int *count) {
	return account::read_users(account::kReadsNames, [&](const KORAUSERDB &db) {
		return account::walk_users(db.pPWDName, [&](const account::ListedUser &user) {
			if ((user.kind & kinds) == 0 || user.colons < 2 || !account::listed_account(user.kind, user.uid))
				return Status::Ok();
			const std::string name(user.name);
			if (Status st = kora::list::push(list, name.c_str()); !st.ok())
				return st;
			++*count;
			return Status::Ok();
		});
	});
}

}  // namespace

Status enum_users(PKLIBSZLIST *list, int kinds, int *count) {
	*count = 0;
	if ((kinds & kSharesDomainUsers) != 0)
		if (Status st = push_domain_users_used(list, count); !st.ok())
			return st;
	if ((kinds & kKindsMask) == 0)
		return Status::Ok();
	return push_listed(list, kinds & kKindsMask, count);
}

}  // namespace kora::userenum

extern "C" KORA_EXPORT int KORAUserEnum(PKLIBSZLIST *ppList, int iKinds) {
	if (ppList == nullptr || *ppList == nullptr || (iKinds & (ACCOUNT_TYPE_LOCAL | ACCOUNT_TYPE_DOMAIN | 4)) == 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int count = 0;
	const kora::Status st = kora::guarded([&] { return kora::userenum::enum_users(ppList, iKinds, &count); });
	return st.ok() ? count : KORA_FAIL(st);
}
