// share_remove_same_users.cpp - RemoveSameUsers: a comma list without repeated names,
// in the slot order of a string hash (names that differ in case stay apart). The
// dump's valid-user line is made with it.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <syslog.h>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "hash/hash_internal.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

namespace {

constexpr int kHashArea = 1024;  // the table the list is made with: KLIBSzHashAlloc(kHashArea)

// The names of `list`, each once, in the slot order of the string hash, made with
// the table itself.
Status through_hash(std::string *list) {
	HashOwner names(KLIBSzHashAlloc(kHashArea));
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

// The same slots worked out without the table, for a list that never makes it
// grow (a dump makes one for every share, most of a few names). While a new table
// has a quarter of its slots free and area for the next pair, a set only places
// the pair at the first empty slot from the key's start slot on (no slot is ever
// deleted, and a repeated key keeps its slot), so these are the slots the table
// gives. False, with the list untouched, when the table would grow: a growth
// moves the pairs to new slots, which the table itself works out.
bool without_hash(std::string *list) {
	constexpr int kSlots = KLIB_SZHASH_INIT_SLOTS;
	std::array<std::string_view, kSlots> slots{};
	int items = 0;
	int64_t area_free = kHashArea;
	const std::string_view text(*list);
	for (size_t start = 0; start <= text.size();) {
		size_t comma = std::min(text.find(',', start), text.size());
		std::string_view name = text.substr(start, comma - start);
		start = comma + 1;
		if (name.empty())
			continue;
		int slot = hash::start_slot(name, kSlots);
		while (!slots[static_cast<size_t>(slot)].empty() && slots[static_cast<size_t>(slot)] != name)
			slot = (slot + 1) % kSlots;
		if (!slots[static_cast<size_t>(slot)].empty())
			continue;  // a repeat keeps its slot
		const int64_t need = static_cast<int64_t>(name.size()) + 2;  // the key's and the value's NUL
		if (static_cast<float>(kSlots - items) / static_cast<float>(kSlots) < 0.25f || area_free <= need)
			return false;
		slots[static_cast<size_t>(slot)] = name;
		area_free -= need;
		++items;
	}
	std::string out;
	out.reserve(text.size());
	for (std::string_view name : slots) {
		if (name.empty())
			continue;
		if (!out.empty())
			out.push_back(',');
		out.append(name);
	}
	*list = std::move(out);
	return true;
}

}  // namespace

Status remove_same_users(std::string *list) {
	if (list->empty())
		return Status::Ok();
	return without_hash(list) ? Status::Ok() : through_hash(list);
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
