// list_get.cpp - reading one item of a string list.
#include "core/export.hpp"
#include "core/report.hpp"
#include "list/list_block.hpp"

extern "C" KORA_EXPORT const char *SzKLIBSzListGet(const KLIBSZLIST *pList, int idx) {
	if (pList == nullptr || idx < 0 || idx >= pList->nItem) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return nullptr;
	}
	return pList->rgszItem[idx];  // a filler item points at the shared empty string
}
