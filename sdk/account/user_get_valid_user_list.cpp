// user_get_valid_user_list.cpp - the valid-user filter: USERIGetValidUserList,
// KORAUserGetValidUserList2 and KORAUserGetValidUserList keep the names of a user
// list that exist, as the caches store them.
//
// Domain names are kept without a lookup while the cache's domain data is stale,
// and also when the domain state cannot be read (a failed query or lock is no
// answer); they are dropped only when the service does not run or the appliance is
// no member. A build asks for the domain state once and filters all its lines.
#include <strings.h>

#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

using dbcache::with_nul;

// The keys a filter has met. A group's few members are compared in a short list
// (a walk filters thousands of groups, and a set makes a node and a table for each);
// a long list goes into a set.
class SeenKeys {
 public:
	// True when `key` is new (and now seen).
	bool insert(const std::string &key) {
		if (!many_.empty())
			return many_.insert(key).second;
		for (const std::string &seen : few_)
			if (seen == key)
				return false;
		if (few_.size() < kFew) {
			few_.push_back(key);
			return true;
		}
		many_.insert(few_.begin(), few_.end());
		few_.clear();
		return many_.insert(key).second;
	}

 private:
	static constexpr size_t kFew = 16;
	std::vector<std::string> few_;
	std::unordered_set<std::string> many_;
};

struct Filter {
	DomainState state;
	KORAGROUPDB *groups;
	KORAUSERDB *users;
	bool users_stale;   // the user cache's domain data is missing or old
	bool groups_stale;  // likewise for the group cache
	UserAnswers *answers;
	SeenKeys seen;
	std::string out;
};

// The name the user cache stores under `key`, "" when it holds none; through the
// walk's answers when there are some.
Status stored_user(Filter &filter, const std::string &key, std::string *stored) {
	std::string *answer = stored;
	if (filter.answers != nullptr) {
		auto [slot, asked] = filter.answers->stored.try_emplace(key);
		answer = &slot->second;
		if (!asked) {
			*stored = *answer;
			return Status::Ok();
		}
	}
	if (!stored_name(filter.users->pPWDName, with_nul(key), answer).ok())
		answer->clear();
	if (answer != stored)
		*stored = *answer;
	return Status::Ok();
}

void keep(Filter &filter, std::string_view name) {
	if (!filter.out.empty())
		filter.out += ',';
	filter.out += name;
}

// A name starting with "@" is a group of the group cache.
Status filter_group(Filter &filter, const char *name, const std::string &key) {
	if (filter.groups == nullptr)
		return Status::Fail(KLIB_ERR_MALFORMED);
	bool domain = account_kind(name) == ACCOUNT_TYPE_DOMAIN;
	if (domain && (filter.groups_stale || filter.state == DomainState::kUnknown)) {
		keep(filter, name);
		return Status::Ok();
	}
	std::string stored;
	if (stored_name(filter.groups->pGRPName, with_nul(key.substr(1)), &stored).ok())
		keep(filter, "@" + stored);
	return Status::Ok();
}

Status filter_user(Filter &filter, const char *name, const std::string &key) {
	bool domain = account_kind(name) == ACCOUNT_TYPE_DOMAIN;
	if (domain && (filter.users_stale || filter.state == DomainState::kUnknown)) {
		keep(filter, name);
		return Status::Ok();
	}
	std::string stored;
	if (Status st = stored_user(filter, key, &stored); !st.ok())
		return st;
	if (!stored.empty())
		keep(filter, stored);
	return Status::Ok();
}

Status filter_name(Filter &filter, const char *name) {
	if (strcasecmp(name, "nobody") == 0)
		return Status::Ok();
	if (account_kind(name) == ACCOUNT_TYPE_DOMAIN && filter.state == DomainState::kNone)
		return Status::Ok();
	std::string key;
	if (Status st = upper_key(name, &key); !st.ok()) {
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed, str=%s", name);
		return st;
	}
	if (!filter.seen.insert(key))  // of names differing in case the first counts
		return Status::Ok();
	return name[0] == '@' ? filter_group(filter, name, key) : filter_user(filter, name, key);
}

// Whether the user cache's domain data is missing or old, asked once per walk.
bool users_domain_stale(KORAUSERDB *users, UserAnswers *answers) {
	if (answers != nullptr && answers->domain_stale >= 0)
		return answers->domain_stale == 1;
	bool stale = false;
	(void)bdb::domain_needs_rebuild(*users->pPWDName, &stale);  // the answer is in `stale`
	if (answers != nullptr)
		answers->domain_stale = stale ? 1 : 0;
	return stale;
}

}  // namespace

Status filter_valid_users(char *const *names, DomainState state, KORAGROUPDB *groups, KORAUSERDB *users,
                          std::string *out, UserAnswers *answers) {
	if (names == nullptr || users == nullptr || users->pPWDName == nullptr ||
	    (groups != nullptr && groups->pGRPName == nullptr))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	try {
		const bool users_stale = users_domain_stale(users, answers);
		bool groups_stale = false;
		if (groups != nullptr)
			(void)bdb::domain_needs_rebuild(*groups->pGRPName, &groups_stale);
		Filter filter{state, groups, users, users_stale, groups_stale, answers, {}, {}};
		for (char *const *name = names; *name != nullptr; ++name)
			if (Status st = filter_name(filter, *name); !st.ok())
				return st;
		*out = std::move(filter.out);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

Status filter_with_user_cache(char *const *names, std::string *out) {
	KORAUSERDB *users = nullptr;
	if (!dbcache::open_default(kUsers, &users).ok())
		return Status::Fail(KLIB_ERR_OPEN);
	Status st = filter_valid_users(names, query_domain(), nullptr, users, out);
	dbcache::close_handle(kUsers, users);
	return st;
}

namespace {

// Every item between commas, empty ones too.
std::vector<std::string> comma_items(std::string_view list) {
	std::vector<std::string> items;
	for (size_t start = 0;;) {
		size_t comma = list.find(',', start);
		items.emplace_back(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
		if (comma == std::string_view::npos)
			return items;
		start = comma + 1;
	}
}

}  // namespace

Status filter_valid_list(std::string_view list, DomainState state, KORAGROUPDB *groups, KORAUSERDB *users,
                         std::string *out, ListSyntax syntax) {
	try {
		std::vector<std::string> items = syntax == ListSyntax::kSmbConf ? list_entries(list) : comma_items(list);
		std::vector<char *> names;
		for (std::string &item : items)
			names.push_back(item.data());
		names.push_back(nullptr);
		return filter_valid_users(names.data(), state, groups, users, out);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

}  // namespace kora::account

namespace {

bool bad_pair(void **ppData, const int *pcbAlloc) noexcept {
	return ppData == nullptr || pcbAlloc == nullptr || (*ppData != nullptr && *pcbAlloc == 0);
}

int to_pair(kora::Status st, const std::string &list, void **ppData, int *pcbAlloc) noexcept {
	if (st.ok())
		st = kora::account::copy_to_pair(list, ppData, pcbAlloc);
	return st.ok() ? 0 : KORA_FAIL(st);
}

}  // namespace

extern "C" KORA_EXPORT int USERIGetValidUserList(char *const *rgszName, void **ppData, int *pcbAlloc,
                                                 KORAGROUPDB *pGroupDb, KORAUSERDB *pUserDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (rgszName == nullptr || pUserDb == nullptr || bad_pair(ppData, pcbAlloc)) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		std::string list;
		kora::Status st = kora::account::filter_valid_users(rgszName, kora::account::query_domain(), pGroupDb,
		                                                    pUserDb, &list);
		return to_pair(st, list, ppData, pcbAlloc);
	});
}

extern "C" KORA_EXPORT int KORAUserGetValidUserList2(const char *szList, void **ppData, int *pcbAlloc,
                                                     KORAGROUPDB *pGroupDb, KORAUSERDB *pUserDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (szList == nullptr || pUserDb == nullptr || bad_pair(ppData, pcbAlloc)) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		std::string list;
		kora::Status st = kora::account::filter_valid_list(szList, kora::account::query_domain(), pGroupDb,
		                                                   pUserDb, &list);
		return to_pair(st, list, ppData, pcbAlloc);
	});
}

extern "C" KORA_EXPORT int KORAUserGetValidUserList(char *const *rgszName, void **ppData, int *pcbAlloc) {
	return kora::c_boundary(-1, [&]() -> int {
		if (rgszName == nullptr || bad_pair(ppData, pcbAlloc)) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		std::string list;
		kora::Status st = kora::account::filter_with_user_cache(rgszName, &list);
		if (st.code() == KLIB_ERR_OPEN) {
			KORA_SET_ERROR(KLIB_ERR_OPEN);
			return -1;
		}
		return to_pair(st, list, ppData, pcbAlloc);
	});
}
