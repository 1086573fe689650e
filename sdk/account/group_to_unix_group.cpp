// group_to_unix_group.cpp - KORAGroupToUnixGroup: a group record seen as the C
// library's struct group (pointers into the record).
#include "account/account_internal.hpp"
#include "core/export.hpp"

void kora::account::to_unix_group(KORAGROUP &group, struct group *unix_group) noexcept {
	static char password[] = "x";
	unix_group->gr_name = group.szName;
	unix_group->gr_passwd = password;
	unix_group->gr_gid = static_cast<gid_t>(group.gid);
	unix_group->gr_mem = group.rgszMember;
}

extern "C" KORA_EXPORT int KORAGroupToUnixGroup(KORAGROUP *pGroup, struct group *pUnix) {
	if (pGroup == nullptr || pUnix == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::account::to_unix_group(*pGroup, pUnix);
	return 0;
}
