// list_or.cpp - the union of two string lists, merged into the caller's list or
// built as a new one. Which items are taken, and in which order, depends on whether
// each list is sorted; the contract in kora/list.h gives the four cases.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "list/list_block.hpp"
#include "unicode/case_key.hpp"

namespace {

using namespace kora::list;
using kora::unicode::CaseKey;
using kora::unicode::compare_case_keys;
using kora::unicode::make_case_key;

struct ListFree {
	void operator()(KLIBSZLIST *list) const noexcept { KLIBSzListFree(list); }
};
using OwnedList = std::unique_ptr<KLIBSZLIST, ListFree>;

// The items of a list that are not filler items, in order.
std::vector<const char *> live_items(const KLIBSZLIST *list) {
	std::vector<const char *> items;
	items.reserve(static_cast<size_t>(list->nItem));
	for (int i = 0; i < list->nItem; ++i)
		if (!is_filler(list, i))
			items.push_back(list->rgszItem[i]);
	return items;
}

// "Does the list contain it" for a linear search in one order, kept as a set so a
// merge of n and m names costs n + m look-ups instead of n * m comparisons. In the
// case-insensitive order two strings are equal exactly when their keys are; an
// unreadable string equals nothing.
class Contents {
 public:
	explicit Contents(Order order) : order_(order) {}
	void add(const char *text) {
		if (order_ != Order::caseless) {
			seen_.emplace(text);
			return;
		}
		CaseKey key = make_case_key(text);
		if (key.valid())
			seen_.insert(key.bytes());
	}
	bool contains(const char *text) const {
		if (order_ != Order::caseless)
			return seen_.count(text) != 0;
		CaseKey key = make_case_key(text);
		return key.valid() && seen_.count(key.bytes()) != 0;
	}

 private:
	Order order_;
	std::unordered_set<std::string> seen_;
};

Contents contents_of(const KLIBSZLIST *list, Order order) {
	Contents contents(order);
	for (const char *text : live_items(list))
		contents.add(text);
	return contents;
}

bool sorted_contains(const KLIBSZLIST *list, const char *text, Order order) noexcept {
	return binary_search(list, text, order) >= 0;
}

bool append(PKLIBSZLIST *list_ptr, const char *text) noexcept {
	return KLIBSzListPush(list_ptr, text) >= 0;
}

// Merge walk over two lists sorted in `order`. Calls take_mine(i), take_theirs(j)
// for the items taken; an equal pair is taken once, from the list. false on a
// comparison error or when a take fails.
template <typename Mine, typename Theirs>
bool merge_walk(const std::vector<const char *> &mine, const std::vector<const char *> &theirs,
                Order order, bool take_all_mine, Mine take_mine, Theirs take_theirs) {
	std::vector<CaseKey> mine_keys, their_keys;
	if (order == Order::caseless) {  // one key per string, not per comparison
		for (const char *text : mine)
			mine_keys.push_back(make_case_key(text));
		for (const char *text : theirs)
			their_keys.push_back(make_case_key(text));
	}
	size_t i = 0, j = 0;
	while (i < mine.size() && j < theirs.size()) {
		int cmp = order == Order::caseless ? compare_case_keys(mine_keys[i], their_keys[j])
		                                   : compare_bytes(mine[i], theirs[j]);
		if (cmp == -2)
			return false;
		if (cmp > 0) {
			if (!take_theirs(j++))
				return false;
			continue;
		}
		if (take_all_mine && !take_mine(i))
			return false;
		++i;
		if (cmp == 0)
			++j;
	}
	for (; take_all_mine && i < mine.size(); ++i)
		if (!take_mine(i))
			return false;
	for (; j < theirs.size(); ++j)
		if (!take_theirs(j))
			return false;
	return true;
}

// ---- merging into the caller's list (flags 0) ----

PKLIBSZLIST merge_unsorted(PKLIBSZLIST *list_ptr, const KLIBSZLIST *other) {
	Contents contents = contents_of(*list_ptr, Order::byte);
	for (const char *text : live_items(other)) {
		if (contents.contains(text))
			continue;
		if (!append(list_ptr, text))
			return nullptr;
		contents.add(text);  // the other list's repeats are added once
	}
	return *list_ptr;
}

// Unsorted list, sorted other: all of the other list, then the list's own items that
// the other list also holds are dropped.
PKLIBSZLIST merge_into_unsorted(PKLIBSZLIST *list_ptr, const KLIBSZLIST *other, Order theirs) {
	int before = (*list_ptr)->nItem;
	for (const char *text : live_items(other))
		if (!append(list_ptr, text))
			return nullptr;
	for (int i = before - 1; i >= 0; --i)
		if (sorted_contains(other, (*list_ptr)->rgszItem[i], theirs))
			SzKLIBSzListRemove(*list_ptr, i);
	return *list_ptr;
}

// Sorted list: appended to while marked unsorted, then sorted again in its mode.
PKLIBSZLIST merge_into_sorted(PKLIBSZLIST *list_ptr, const KLIBSZLIST *other, Order mine,
                              Order theirs) {
	int mode = (*list_ptr)->iSortType;
	KLIBSzListSort(*list_ptr, KLIB_SZLIST_UNSORTED);
	if (theirs == Order::none) {
		Contents contents = contents_of(*list_ptr, mine);
		for (const char *text : live_items(other)) {
			if (contents.contains(text))
				continue;
			if (!append(list_ptr, text))
				return nullptr;
			contents.add(text);
		}
	} else {
		std::vector<std::string> own;  // the list moves while the walk appends
		for (const char *text : live_items(*list_ptr))
			own.emplace_back(text);
		std::vector<const char *> mine_items;
		for (const std::string &text : own)
			mine_items.push_back(text.c_str());
		std::vector<const char *> their_items = live_items(other);
		bool ok = merge_walk(
		    mine_items, their_items, mine, false, [](size_t) { return true; },
		    [&](size_t j) { return append(list_ptr, their_items[j]); });
		if (!ok)
			return nullptr;
	}
	KLIBSzListSort(*list_ptr, mode);
	if ((*list_ptr)->iSortType != mode)
		return nullptr;  // the sort ran out of memory (code recorded)
	return *list_ptr;
}

PKLIBSZLIST merge(PKLIBSZLIST *list_ptr, const KLIBSZLIST *other, Order mine, Order theirs) {
	// Merging a list with itself: read the other side from a copy, since the list
	// may move under it.
	OwnedList copy;
	if (other == *list_ptr) {
		copy.reset(clone(other));
		if (!copy) {
			KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
			return nullptr;
		}
		other = copy.get();
	}
	compact(*list_ptr);
	if (mine != Order::none)
		return merge_into_sorted(list_ptr, other, mine, theirs);
	if (theirs != Order::none)
		return merge_into_unsorted(list_ptr, other, theirs);
	return merge_unsorted(list_ptr, other);
}

// ---- building a new list (flags 0x1000) ----

bool fill_new(PKLIBSZLIST *result, const KLIBSZLIST *list, const KLIBSZLIST *other,
              Order mine, Order theirs) {
	std::vector<const char *> mine_items = live_items(list), their_items = live_items(other);
	if (mine != Order::none && theirs != Order::none) {
		auto take_mine = [&](size_t i) { return append(result, mine_items[i]); };
		auto take_theirs = [&](size_t j) { return append(result, their_items[j]); };
		if (!merge_walk(mine_items, their_items, mine, true, take_mine, take_theirs))
			return false;
		KLIBSzListSort(*result, list->iSortType);
		return (*result)->iSortType == list->iSortType;
	}
	if (mine == Order::none && theirs != Order::none) {
		for (const char *text : their_items)
			if (!append(result, text))
				return false;
		for (const char *text : mine_items)
			if (!sorted_contains(other, text, theirs) && !append(result, text))
				return false;
		return true;
	}
	for (const char *text : mine_items)
		if (!append(result, text))
			return false;
	// Unsorted list: against the list as it was (the other's repeats all go in).
	// Sorted list: against the new list as it grows (byte order, it is unsorted).
	Contents contents = contents_of(list, Order::byte);
	for (const char *text : their_items) {
		if (contents.contains(text))
			continue;
		if (!append(result, text))
			return false;
		if (mine != Order::none)
			contents.add(text);
	}
	return true;
}

PKLIBSZLIST build_new(const KLIBSZLIST *list, const KLIBSZLIST *other, Order mine,
                      Order theirs) {
	std::int64_t size = static_cast<std::int64_t>(list->cbAlloc) - list->cbFree +
	                    other->cbAlloc - other->cbFree;
	if (size > kMaxBlock) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return nullptr;
	}
	PKLIBSZLIST result = PslKLIBSzListAlloc(static_cast<int>(size));
	if (result == nullptr)
		return nullptr;
	// `result` always names the current block: the pushes store each new one there.
	bool ok = false;
	try {
		ok = fill_new(&result, list, other, mine, theirs);
	} catch (...) {
		KLIBSzListFree(result);
		throw;
	}
	if (!ok) {
		KLIBSzListFree(result);
		return nullptr;
	}
	return result;
}

}  // namespace

extern "C" KORA_EXPORT PKLIBSZLIST PslKLIBSzListOr(PKLIBSZLIST *ppList, const KLIBSZLIST *pOther,
                                                   int iFlags) {
	if (ppList == nullptr || *ppList == nullptr || pOther == nullptr ||
	    (iFlags != KLIB_SZLIST_OR_MERGE && iFlags != KLIB_SZLIST_OR_NEW)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return nullptr;
	}
	Order mine = order_of((*ppList)->iSortType), theirs = order_of(pOther->iSortType);
	if (mine != Order::none && theirs != Order::none && mine != theirs) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return nullptr;
	}
	return kora::c_boundary<PKLIBSZLIST>(nullptr, [&] {
		if (iFlags == KLIB_SZLIST_OR_NEW)
			return build_new(*ppList, pOther, mine, theirs);
		return merge(ppList, pOther, mine, theirs);
	});
}
