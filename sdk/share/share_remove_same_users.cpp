// share_remove_same_users.cpp - RemoveSameUsers: a comma list without repeated names,
// in the slot order of a string hash (names that differ in case stay apart). The
// dump's valid-user line is made with it.
#include <cstring>
#include <syslog.h>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "hash/hash_internal.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

Status remove_same_users(std::string *list) {
	if (list->empty())
		return Status::Ok();
	HashOwner names(KLIBSzHashAlloc(1024));
	if (!names)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	for (size_t start = 0; start <= list->size();) {
		size_t comma = std::min(list->find(',', start), list->size());
		std::string name = list->substr(start, comma - start);
		KLIBSZHASH *raw = names.release();
		Status st = name.empty() ? Status::Ok() : hash::set_value(&raw, name.c_str(), "");
		names.reset(raw);
		if (!st.ok())
			return st;
		start = comma + 1;
	}
	list->clear();
	for (int i = 0; i < names->nSlot; ++i) {
		if (names->rgSlot[i].szKey == nullptr)
			continue;
		if (!list->empty())
			list->push_back(',');
		list->append(names->rgSlot[i].szKey);
	}
	return Status::Ok();
}

}  // namespace kora::share

extern "C" KORA_EXPORT int RemoveSameUsers(char *szUserList) {
	return kora::c_boundary(-1, [&]() -> int {
		if (szUserList == nullptr) {
			KORA_LOG_ERR("szUserList is NULL!!\n");
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		if (szUserList[0] == '\0')
			return 0;
		std::string list(szUserList);
		kora::Status st = kora::share::remove_same_users(&list);
		if (!st.ok())
			return KORA_FAIL(st);
		std::memcpy(szUserList, list.c_str(), list.size() + 1);  // never longer than the input
		return 1;
	});
}
