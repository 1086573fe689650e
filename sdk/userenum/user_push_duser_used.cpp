// user_push_duser_used.cpp - KORAUserPushDUserUsed and USERIPushDUser: the domain
// users that the shares' write lists name, directly or through a group, each once.
#include <cstring>
#include <memory>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "hash/hash_internal.hpp"
#include "list/list_internal.hpp"
#include "share/share_internal.hpp"
#include "userenum/userenum_internal.hpp"

namespace kora::userenum {

namespace {

constexpr int kHashArea = 512;
constexpr char kDomainUsersGroup[] = "\\domain users";

struct HashFree {
	void operator()(KLIBSZHASH *hash) const noexcept { KLIBSzHashFree(hash); }
};
struct ShareFree {
	void operator()(KORASHARE *share) const noexcept { share::free_share(share); }
};
struct GroupFree {
	void operator()(KORAGROUP *group) const noexcept { account::free_group(group); }
};

// The share and group caches one walk reads, opened once.
struct Caches {
	KORASHAREDB *shares = nullptr;
	KORAGROUPDB *groups = nullptr;
	~Caches() {
		dbcache::close_handle(share::kShares, shares);
		dbcache::close_handle(account::kGroups, groups);
	}
};

// The members of a group of the group cache; none when it does not exist.
Status group_members(Caches *caches, const std::string &name, std::vector<std::string> *members) {
	if (caches->groups == nullptr)
		if (Status st = dbcache::open_default(account::kGroups, &caches->groups); !st.ok())
			return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	std::string key, line;
	if (Status st = account::upper_key(name, &key); !st.ok())
		return st;
	Status st = dbcache::get_value(caches->groups->pGRPName, dbcache::with_nul(key), &line);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Ok();
	if (!st.ok())
		return st;
	KORAGROUP *raw = nullptr;
	st = account::unpack_group(line.c_str(), &raw);
	std::unique_ptr<KORAGROUP, GroupFree> group(raw);
	if (!st.ok())
		return st;
	for (char **member = group->rgszMember; member != nullptr && *member != nullptr; ++member)
		members->emplace_back(*member);
	return Status::Ok();
}

// Every domain account of the user cache.
Status all_domain_users(std::vector<std::string> *names) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(kHashArea);
	if (list == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	int count = 0;
	Status st = enum_users(&list, ACCOUNT_TYPE_DOMAIN, &count);
	for (int i = 0; st.ok() && i < count; ++i)
		names->emplace_back(SzKLIBSzListGet(list, i));
	KLIBSzListFree(list);
	return st;
}

// The state of one walk over the shares.
struct Pushing {
	PKLIBSZLIST *list;
	PKLIBSZHASH seen;
	int count = 0;
	bool all_pushed = false;  // a "\domain users" group brought every domain user in
};

Status offer(Pushing *run, const std::string &name) {
	bool pushed = false;
	Status st = push_domain_user(name.c_str(), run->list, &run->seen, &pushed);
	run->count += pushed ? 1 : 0;
	return st;
}

Status offer_entry(Pushing *run, Caches *caches, const std::string &entry) {
	if (entry.empty() || entry[0] != '@')
		return offer(run, entry);
	std::vector<std::string> names;
	const std::string group = entry.substr(1);
	const bool everyone = group.find(kDomainUsersGroup) != std::string::npos;
	Status st = everyone ? all_domain_users(&names) : group_members(caches, group, &names);
	for (size_t i = 0; st.ok() && i < names.size(); ++i)
		st = offer(run, names[i]);
	run->all_pushed = everyone;
	return st;
}

Status offer_write_list(Pushing *run, Caches *caches, const char *write_list) {
	std::string_view rest = write_list == nullptr ? std::string_view() : std::string_view(write_list);
	while (!rest.empty() && !run->all_pushed) {
		const size_t comma = rest.find(',');
		if (Status st = offer_entry(run, caches, std::string(rest.substr(0, comma))); !st.ok())
			return st;
		rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
	}
	return Status::Ok();
}

Status walk_shares(Pushing *run) {
	Caches caches;
	if (Status st = dbcache::open_default(share::kShares, &caches.shares); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	dbcache::Walk walk(caches.shares->pShareDB);
	std::unique_ptr<KORASHARE, ShareFree> share;
	while (!run->all_pushed && walk.next()) {
		KORASHARE *raw = share.release();
		Status st = share::unpack_share(walk.value(), &raw);
		share.reset(raw);
		if (st.ok())
			st = offer_write_list(run, &caches, share->szWriteList);
		if (!st.ok())
			return st;
	}
	if (!walk.status().ok())
		KORA_LOG_ERR("KORAShareDBCursorGet() error. koraerr=0x%04X", static_cast<unsigned>(walk.status().code()));
	return walk.status();
}

}  // namespace

Status push_domain_user(const char *name, PKLIBSZLIST *list, PKLIBSZHASH *seen, bool *pushed) {
	*pushed = false;
	if (std::strchr(name, '\\') == nullptr || SzKLIBSzHashGetValue(*seen, name) != nullptr)
		return Status::Ok();
	if (Status st = hash::set_value(seen, name, ""); !st.ok()) {
		KORA_LOG_ERR("HashSetValue %s fail", name);
		return st;
	}
	if (Status st = kora::list::push(list, name); !st.ok()) {
		KORA_LOG_ERR("ListPush %s fail", name);
		return st;
	}
	*pushed = true;
	return Status::Ok();
}

Status push_domain_users_used(PKLIBSZLIST *list, int *count) {
	std::unique_ptr<KLIBSZHASH, HashFree> seen(KLIBSzHashAlloc(kHashArea));
	if (seen == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	Pushing run{list, seen.release()};
	Status st = walk_shares(&run);
	seen.reset(run.seen);
	*count += run.count;
	return st;
}

}  // namespace kora::userenum

extern "C" KORA_EXPORT int USERIPushDUser(const char *szName, PKLIBSZLIST *ppList, PKLIBSZHASH *ppSeen) {
	if (szName == nullptr || ppList == nullptr || *ppList == nullptr || ppSeen == nullptr || *ppSeen == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	bool pushed = false;
	const kora::Status st =
	    kora::guarded([&] { return kora::userenum::push_domain_user(szName, ppList, ppSeen, &pushed); });
	return st.ok() ? (pushed ? 1 : 0) : KORA_FAIL(st);
}

extern "C" KORA_EXPORT int KORAUserPushDUserUsed(PKLIBSZLIST *ppList) {
	if (ppList == nullptr || *ppList == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int count = 0;
	const kora::Status st = kora::guarded([&] { return kora::userenum::push_domain_users_used(ppList, &count); });
	return st.ok() ? count : KORA_FAIL(st);
}
