// list_set.cpp - replacing the string of one item (in place when it fits), keeping a
// sorted list sorted.
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "list/list_block.hpp"

namespace {

using namespace kora::list;

// Puts `text` into item idx: over the old bytes when not longer, else in new pool
// bytes. A filler item always gets bytes of its own (its shared NUL must stay).
bool store_text(PKLIBSZLIST *list_ptr, int idx, const char *text) noexcept {
	KLIBSZLIST *list = *list_ptr;
	std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
	char *current = list->rgszItem[idx];
	if (!is_filler(list, idx) && length <= static_cast<std::int64_t>(std::strlen(current))) {
		std::memmove(current, text, static_cast<size_t>(length) + 1);
		return true;
	}
	if (!make_room(list_ptr, length, 0))
		return false;
	list = *list_ptr;
	list->rgszItem[idx] = place_string(list, text, length);
	return true;
}

int set(PKLIBSZLIST *list_ptr, int idx, const char *text) {
	std::string own;  // a string of this list would be freed by a growth
	if (points_into(*list_ptr, text)) {
		own.assign(text);
		text = own.c_str();
	}
	if (!store_text(list_ptr, idx, text)) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	KLIBSZLIST *list = *list_ptr;
	Order order = order_of(list->iSortType);
	if (order == Order::none)
		return idx;
	if (!sort_items(list, order)) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	return order == Order::byte ? KLIBSzListFind(list, text) : KLIBSzListCaseFind(list, text);
}

}  // namespace

extern "C" KORA_EXPORT int KLIBSzListSet(PKLIBSZLIST *ppList, int idx, const char *szString) {
	if (ppList == nullptr || *ppList == nullptr || szString == nullptr || idx < 0 ||
	    idx >= (*ppList)->nItem) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::c_boundary(-1, [&] { return set(ppList, idx, szString); });
}
