// user_total_num.cpp - KORAUserTotalNum and KORAUserRemainingNum: how many accounts
// are listed, and how many more the appliance's limit allows.
#include <cstdlib>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "kora/file.h"
#include "kora/user.h"
#include "userenum/userenum_internal.hpp"

namespace kora::userenum {

namespace {

constexpr int kListArea = 512;
constexpr int kLimitValueSize = 33;

Status count_users(int kinds, int *total) {
	PKLIBSZLIST raw = PslKLIBSzListAlloc(kListArea);
	if (raw == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	Status st = enum_users(&raw, kinds, total);
	KLIBSzListFree(raw);
	return st;
}

// The "maxaccounts" limit: *limited false when the key is absent or empty.
Status account_limit(bool *limited, int *limit) {
	char value[kLimitValueSize];
	int found = 0;
	if (Status st = file::get_key_value(SZF_KORA_INFO_DEFAULTS, "maxaccounts", value, sizeof value, 0, &found);
	    !st.ok())
		return st;
	*limited = found > 1;
	*limit = *limited ? std::atoi(value) : 0;
	return Status::Ok();
}

}  // namespace

}  // namespace kora::userenum

extern "C" KORA_EXPORT int KORAUserTotalNum(int iKinds) {
	if ((iKinds & (ACCOUNT_TYPE_LOCAL | ACCOUNT_TYPE_DOMAIN)) == 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int total = 0;
	const kora::Status st = kora::guarded([&] { return kora::userenum::count_users(iKinds, &total); });
	return st.ok() ? total : KORA_FAIL(st);
}

extern "C" KORA_EXPORT int KORAUserRemainingNum(void) {
	int total = 0, limit = 0;
	bool limited = false;
	const kora::Status st = kora::guarded([&] {
		kora::Status counted = kora::userenum::count_users(ACCOUNT_TYPE_LOCAL | ACCOUNT_TYPE_DOMAIN, &total);
		return counted.ok() ? kora::userenum::account_limit(&limited, &limit) : counted;
	});
	if (!st.ok())
		return KORA_FAIL(st);
	return limited ? limit - total : 0;
}
