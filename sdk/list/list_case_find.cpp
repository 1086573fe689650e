// list_case_find.cpp - looking a string up without regard to case (binary search in
// a mode-0x10 list, a scan of an unsorted one).
#include "core/export.hpp"
#include "core/report.hpp"
#include "list/list_block.hpp"

extern "C" KORA_EXPORT int KLIBSzListCaseFind(const KLIBSZLIST *pList, const char *szString) {
	using namespace kora::list;
	if (pList == nullptr || szString == nullptr ||
	    order_of(pList->iSortType) == Order::byte) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	if (order_of(pList->iSortType) == Order::caseless) {
		int found = binary_search(pList, szString, Order::caseless);
		return found >= 0 ? found : -1;
	}
	return scan(pList, szString, Order::caseless);
}
