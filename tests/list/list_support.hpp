// list_support.hpp - helpers for the string list and string hash tests: build a
// list from strings, read it back, and own it for the length of a test.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kora/list.h"

namespace kora::test {

struct ListFree {
	void operator()(KLIBSZLIST *list) const noexcept { KLIBSzListFree(list); }
};
using ListPtr = std::unique_ptr<KLIBSZLIST, ListFree>;

// Header size of a list block: four 32-bit fields and two pointers.
inline constexpr int kListHeader = 4 * 4 + 2 * static_cast<int>(sizeof(void *));

// Every item's text, filler items as "".
inline std::vector<std::string> Items(const KLIBSZLIST *list) {
	std::vector<std::string> items;
	for (int i = 0; i < list->nItem; ++i)
		items.emplace_back(SzKLIBSzListGet(list, i));
	return items;
}

// A list of `size` bytes holding `items` pushed in order, then sorted in `mode`.
inline PKLIBSZLIST MakeList(const std::vector<std::string> &items, int mode = 0,
                            int size = 512) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(size);
	for (const std::string &item : items)
		KLIBSzListPush(&list, item.c_str());
	KLIBSzListSort(list, mode);
	return list;
}

inline std::string Join(const std::vector<std::string> &items) {
	std::string out;
	for (const std::string &item : items)
		out += (out.empty() ? "" : ",") + item;
	return out;
}

}  // namespace kora::test
