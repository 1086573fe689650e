// list_insert.cpp - adding a string to a string list: at an index, at the end, at the
// front, or at its sorted place in a sorted list.
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "list/list_block.hpp"

namespace {

using namespace kora::list;

// Where the string goes: the index asked for, or in a sorted list the binary
// search's answer (in front of an equal item it meets, else the insertion place).
int target_index(const KLIBSZLIST *list, int idx, const char *text) noexcept {
	Order order = order_of(list->iSortType);
	if (order == Order::none)
		return idx;
	int found = binary_search(list, text, order);
	return found >= 0 ? found : ~found;
}

int insert(PKLIBSZLIST *list_ptr, int idx, const char *text) {
	// A string taken from this very list would be freed by a growth: copy it first.
	std::string own;
	if (points_into(*list_ptr, text)) {
		own.assign(text);
		text = own.c_str();
	}
	idx = target_index(*list_ptr, idx, text);
	std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
	int count = (*list_ptr)->nItem;
	// Past the end, the filler items up to idx need their pointers too.
	std::int64_t items = idx < count ? 1 : static_cast<std::int64_t>(idx) - count + 1;
	if (!make_room(list_ptr, length, items)) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	KLIBSZLIST *list = *list_ptr;
	char *copy = place_string(list, text, length);
	if (idx < count) {
		std::memmove(&list->rgszItem[idx + 1], &list->rgszItem[idx],
		             static_cast<size_t>(count - idx) * sizeof(char *));
		list->nItem = count + 1;
	} else {
		for (int i = count; i < idx; ++i)
			list->rgszItem[i] = list->szEmpty;
		list->nItem = idx + 1;
	}
	list->rgszItem[idx] = copy;
	list->cbFree -= static_cast<int>(items * kItemSize);
	return idx;
}

}  // namespace

extern "C" {

KORA_EXPORT int KLIBSzListInsert(PKLIBSZLIST *ppList, int idx, const char *szString) {
	if (ppList == nullptr || *ppList == nullptr || szString == nullptr || idx < 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::c_boundary(-1, [&] { return insert(ppList, idx, szString); });
}

KORA_EXPORT int KLIBSzListPush(PKLIBSZLIST *ppList, const char *szString) {
	if (ppList == nullptr || *ppList == nullptr || szString == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return KLIBSzListInsert(ppList, (*ppList)->nItem, szString);
}

KORA_EXPORT int KLIBSzListInsertFirst(PKLIBSZLIST *ppList, const char *szString) {
	if (ppList == nullptr || *ppList == nullptr || szString == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return KLIBSzListInsert(ppList, 0, szString);
}

}  // extern "C"
