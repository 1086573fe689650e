// local_user_info_enum.cpp - KORALocalUserInfoEnum and KORALocalUserInfoFree: the
// listed local accounts as uid/gid/name nodes, in cache key order.
#include <cstdlib>
#include <cstring>

#include "account/user_lookup.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

void free_list(KORALOCALUSERINFO *node) noexcept {
	while (node != nullptr) {
		KORALOCALUSERINFO *next = node->pNext;
		std::free(node->szName);
		std::free(node);
		node = next;
	}
}

// The list being built: a head and where the next node goes.
struct NodeList {
	KORALOCALUSERINFO *head = nullptr;
	KORALOCALUSERINFO **tail = &head;
	int count = 0;
	~NodeList() { free_list(head); }
	KORALOCALUSERINFO *release() noexcept {
		KORALOCALUSERINFO *first = head;
		head = nullptr;
		return first;
	}
};

Status append_node(NodeList *list, const ListedUser &user) noexcept {
	auto *node = static_cast<KORALOCALUSERINFO *>(std::calloc(1, sizeof(KORALOCALUSERINFO)));
	char *name = node == nullptr ? nullptr : strndup(user.name.data(), user.name.size());
	if (name == nullptr) {
		std::free(node);
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	node->uid = user.uid;
	node->gid = user.gid;
	node->szName = name;
	*list->tail = node;
	list->tail = &node->pNext;
	++list->count;
	return Status::Ok();
}

Status list_local_users(NodeList *list) {
	return read_users(kReadsNames, [&](const KORAUSERDB &db) {
		return walk_users(db.pPWDName, [&](const ListedUser &user) {
			if (user.kind != ACCOUNT_TYPE_LOCAL || user.colons < 4 || !listed_account(user.kind, user.uid))
				return Status::Ok();
			return append_node(list, user);
		});
	});
}

}  // namespace

}  // namespace kora::account

extern "C" KORA_EXPORT void KORALocalUserInfoFree(KORALOCALUSERINFO **ppHead) {
	if (ppHead == nullptr)
		return;
	kora::account::free_list(*ppHead);
	*ppHead = nullptr;
}

extern "C" KORA_EXPORT int KORALocalUserInfoEnum(KORALOCALUSERINFO **ppHead) {
	if (ppHead == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	KORALocalUserInfoFree(ppHead);
	kora::account::NodeList list;
	const kora::Status st = kora::guarded([&] { return kora::account::list_local_users(&list); });
	if (!st.ok())
		return KORA_FAIL(st);
	*ppHead = list.release();
	return list.count;
}
