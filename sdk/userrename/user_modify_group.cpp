// user_modify_group.cpp - KORAUserModifyGroup: a user rename (or a removal) carried
// into the member lists of every local group, the system groups below 65536
// included: a user left in "admins" under the old name would give its rights to the
// next account of that name. The group files are written when one changed.
//
// The changed groups are collected while the cursor walks the name file and stored
// after it: a store into the btree under a cursor may make it skip groups, and a
// skipped group would keep a name the next rebuild drops. The stores check their
// members against one user cache opened, and one domain state asked, for the walk.
#include <new>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "dbcache/changed_walk.hpp"
#include "userrename/userrename_internal.hpp"

namespace kora::userrename {

namespace {

struct FreeGroup {
	void operator()(KORAGROUP *group) const noexcept { account::free_group(group); }
};
using GroupRecord = std::unique_ptr<KORAGROUP, FreeGroup>;

// A group whose members changed: what its store needs, owned.
struct ChangedGroup {
	std::string key;  // as the name file holds it, without its NUL
	std::string name;
	int gid = 0;
	std::vector<std::string> members;  // renamed; removed ones left out
};

// The members of `group` through the map; true in *changed when one was renamed.
Status rename_members(const KORAGROUP &group, const KLIBSZHASH &map, ChangedGroup *change, bool *changed) {
	*changed = false;
	for (char **member = group.rgszMember; member != nullptr && *member != nullptr; ++member) {
		const char *mapped = nullptr;
		if (Status st = mapped_name(*member, map, &mapped); !st.ok()) {
			KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed, str=%s", *member);
			return st;
		}
		*changed = *changed || mapped != nullptr;
		const char *kept = mapped != nullptr ? mapped : *member;
		if (*kept != '\0')
			change->members.emplace_back(kept);
	}
	return Status::Ok();
}

// The walk's visit of one group record, read.
Status visit_group(std::string_view key, const KORAGROUP &record, const KLIBSZHASH &map,
                   std::vector<ChangedGroup> &changes) {
	if (record.iType == ACCOUNT_TYPE_DOMAIN)
		return Status::Ok();  // a domain group's members are the domain's
	ChangedGroup change;
	bool changed = false;
	if (Status st = rename_members(record, map, &change, &changed); !st.ok() || !changed)
		return st;
	change.key = key.substr(0, key.find('\0'));
	change.name = record.szName;
	change.gid = record.gid;
	changes.push_back(std::move(change));
	return Status::Ok();
}

// One changed group stored under its own key: only its members change. The record
// and the member list are the caller's, made again for each group in the same
// memory (a walk stores thousands).
Status store_changed(const KORAGROUPDB &db, const ChangedGroup &change, const account::MemberCheck &check,
                     GroupRecord *record, std::vector<char *> *members) {
	members->clear();
	for (const std::string &member : change.members)
		members->push_back(const_cast<char *>(member.c_str()));
	members->push_back(nullptr);
	KORAGROUP *made = record->release();
	Status st = account::alloc_group(&made, change.name.c_str(), change.gid, members->data());
	record->reset(made);
	if (st.ok())
		st = account::store_group(db, change.key.c_str(), record->get(),
		                          {.check = &check, .members_only = true, .verified = true});
	if (!st.ok())
		KORA_LOG_ERR("KORAGroupDBSet %s failed. koraerr=0x%04X", change.name.c_str(), static_cast<unsigned>(st.code()));
	return st;
}

// The stores after the walk, against one member check opened for them all: the
// group cache verified once (the caller's exclusive locks keep it current through
// the walk), every name asked of the user cache once.
class GroupStores {
 public:
	explicit GroupStores(const KORAGROUPDB &db) noexcept : db_(db) {}
	Status operator()(const ChangedGroup &change) {
		if (!users_) {
			if (Status st = dbcache::verify_current(account::kGroupCache, account::kGroupLayout.view(db_)); !st.ok())
				return st;
			if (Status st = account::open_user_cache(&users_, dbcache::file_bit(account::kUserName)); !st.ok())
				return st;
			check_ = {users_.get(), account::query_domain(), &answers_};
		}
		return store_changed(db_, change, check_, &record_, &members_);
	}

 private:
	const KORAGROUPDB &db_;
	GroupRecord record_;  // one growing record for every store
	std::vector<char *> members_;
	account::UserCache users_;
	account::UserAnswers answers_;
	account::MemberCheck check_;
};

Status walk_groups(const KORAGROUPDB &db, const KLIBSZHASH &map, dbcache::ChangedWalkResult *result) {
	KORAGROUP *record = nullptr;  // one growing record for the whole walk
	bool unreadable = false;      // a stored group that does not unpack
	auto visit = [&](std::string_view key, std::string_view value, std::vector<ChangedGroup> &changes) -> Status {
		if (Status st = account::unpack_group(value.substr(0, value.find('\0')), &record); !st.ok()) {
			KORA_LOG_ERR("KORAGroupDBUnpack failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
			unreadable = true;
			return st;
		}
		return visit_group(key, *record, map, changes);
	};
	GroupStores stores(db);
	Status st = dbcache::walk_then_store<ChangedGroup>(db.pGRPName, visit, stores, result);
	account::free_group(record);
	if (unreadable)
		result->step = dbcache::ChangedWalkStep::kCursor;
	return st;
}

}  // namespace

Status rename_in_groups(const KLIBSZHASH &map) {
	account::GroupCache cache;
	if (Status st = account::open_group_cache(&cache); !st.ok())
		return st;
	dbcache::ChangedWalkResult walked;
	Status st = walk_groups(*cache, map, &walked);
	// A group that does not unpack ends the walk as a cursor failure would; a failed
	// store was logged with its group, a failed renaming by the member.
	if (!st.ok() && walked.step == dbcache::ChangedWalkStep::kCursor)
		KORA_LOG_ERR("KORAGroupDBGetByCursor() error. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (st.ok() && walked.stored > 0 && !(st = account::dump_groups(*cache)).ok())
		KORA_LOG_ERR("KORAGroupDBDump failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace kora::userrename

extern "C" KORA_EXPORT int KORAUserModifyGroup(PKLIBSZHASH pMap) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pMap == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::userrename::rename_in_groups(*pMap);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
