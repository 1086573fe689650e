// group_set.cpp - KORAGroupSet: a group created, changed or renamed in the group cache
// and written to /etc/group and /etc/group_desc; a rename then follows into the
// share lists. Everything runs under LOCK_PW, LOCK_GR and LOCK_SMB exclusive.
//
// Once the cache has taken the change, a later failure (the counter, the dump)
// leaves a cache that /etc/group never followed: it is marked stale before the locks
// are released, so the next open rebuilds it from the files and the change is not
// written later by an unrelated one.
#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/file_change.hpp"
#include "core/export.hpp"
#include "groupset/groupset_internal.hpp"
#include "lock/lock_table.hpp"

namespace kora::groupset {

namespace {

using account::GroupCache;

// What a change names: the keys, and the old group's name as it was stored.
struct GroupNames {
	std::string key;         // the new name upper-cased
	bool key_taken = false;  // the cache holds a group under it
	std::string old_key;     // empty for a new group
	std::string stored_old;  // the old group's name as stored
};

// Ok when the name file holds `key` (*held true) or not (false); a read failure.
Status holds(const KORAGROUPDB &db, const std::string &key, bool *held, std::string *stored = nullptr) {
	std::string name;
	Status st = account::stored_name(db.pGRPName, dbcache::with_nul(key), &name);
	*held = st.ok();
	if (st.ok() && stored != nullptr)
		*stored = std::move(name);
	return st.ok() || st.code() == KLIB_ERR_NOT_FOUND ? Status::Ok() : st;
}

// An upper-cased name; an empty one fails as the setter's buffer would leave it.
Status nonempty_key(const char *name, std::string *key) {
	if (Status st = account::group_key(name, key); !st.ok())
		return st;
	return key->empty() ? Status::Fail(KLIB_ERR_BAD_PARAMETER) : Status::Ok();
}

// The checks of the names before anything changes: the new name free (unless only
// its case changes), the old group there.
Status check_names(const KORAGROUPDB &db, const char *old_name, const KORAGROUP &group, GroupNames *names) {
	if (Status st = nonempty_key(group.szName, &names->key); !st.ok())
		return st;
	if (Status st = holds(db, names->key, &names->key_taken); !st.ok())
		return st;
	if (old_name != nullptr)
		if (Status st = nonempty_key(old_name, &names->old_key); !st.ok())
			return st;
	if ((old_name == nullptr || names->old_key != names->key) && names->key_taken)
		return Status::Fail(KORA_GROUP_ERR_EXISTS);
	if (old_name != nullptr) {
		bool held = false;
		if (Status st = holds(db, names->old_key, &held, &names->stored_old); !st.ok())
			return st;
		if (!held)
			return Status::Fail(KORA_GROUP_ERR_NOT_FOUND);
	}
	// A name a line kept as written holds is another group's, in any case.
	if (old_name != nullptr && names->stored_old == group.szName)
		return Status::Ok();
	Status st = account::refuse_kept_name(db.pGRPName, group.szName);
	return st.code() == KORA_USER_ERR_EXISTS ? Status::Fail(KORA_GROUP_ERR_EXISTS) : st;
}

Status store(const KORAGROUPDB &db, const GroupNames &names, KORAGROUP *group) {
	Status st = account::store_group(db, names.old_key.empty() ? nullptr : names.old_key.c_str(), group);
	if (!st.ok())
		KORA_LOG_ERR("KORAGroupDBSet failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

// The counter becomes the gid the setter chose.
Status store_counter(const KORAGROUPDB &db, int gid) {
	constexpr int kKeyLength = sizeof SZK_GROUP_CURRENT_GID - 1;
	Status st = dbcache::delete_key(db.pGRPGID, std::string_view(SZK_GROUP_CURRENT_GID, kKeyLength));
	if (!st.ok() && st.code() != KLIB_ERR_NOT_FOUND)
		return Status::Fail(KORA_BDB_ERR_DELETE, st.sys_errno());
	st = dbcache::put_counter(db.pGRPGID, SZK_GROUP_CURRENT_GID, kKeyLength, gid);
	return st.ok() ? st : Status::Fail(KORA_BDB_ERR_WRITE, st.sys_errno());
}

// The counter and the dump after the cache took the change; a failure marks the
// cache stale.
Status write_back(const KORAGROUPDB &db, bool gid_chosen, int gid) {
	Status st = gid_chosen ? store_counter(db, gid) : Status::Ok();
	if (st.ok() && !(st = account::dump_groups(db)).ok())
		KORA_LOG_ERR("KORAGroupDBDump failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (!st.ok())
		dbcache::forget_stamps(account::kGroupLayout.view(db));
	return st;
}

// A gid of -1 becomes a free one.
Status choose_gid(KORAGROUPDB *db, KORAGROUP *group, bool *chosen) {
	*chosen = group->gid == -1;
	if (!*chosen)
		return Status::Ok();
	int gid = -1;
	if (!account::free_gid(db, &gid).ok())
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	group->gid = gid;
	return Status::Ok();
}

// The group files' part: the cache changed and dumped. For a rename that changes
// the name in the share lists, *shares is the share cache, opened before anything
// changed, and *names tells what was renamed.
Status set_group_files(const char *old_name, KORAGROUP *group, GroupNames *names, ShareCache *shares) {
	GroupCache cache;
	if (Status st = account::open_group_cache(&cache); !st.ok())
		return st;
	bool gid_chosen = false;
	Status st = choose_gid(cache.get(), group, &gid_chosen);
	if (st.ok())
		st = check_names(*cache, old_name, *group, names);
	if (st.ok() && old_name != nullptr && names->stored_old != group->szName)
		st = open_share_cache(shares);
	if (st.ok())
		st = store(*cache, *names, group);
	if (!st.ok()) {
		if (gid_chosen)
			group->gid = -1;  // the caller's record as it came
		return st;
	}
	return write_back(*cache, gid_chosen, group->gid);
}

Status set_group_locked(const char *old_name, KORAGROUP *group) {
	GroupNames names;
	ShareCache shares;
	if (Status st = set_group_files(old_name, group, &names, &shares); !st.ok())
		return st;
	if (!shares)
		return Status::Ok();  // a new group, or no name in any list changes
	Status st = rename_in_shares(shares.get(), names.stored_old, group->szName);
	if (!st.ok())
		KORA_LOG_ERR("Rename group in smb.conf failed.");
	return st;
}

// The group files and smb.conf as one change of files (core/file_change.hpp), moved
// in together and finished or undone by the next call after a kill. Inside a change
// of the caller's (the user setter's), the group files join that one.
Status set_group_changing(const char *old_name, KORAGROUP *group) {
	if (current_file_change() != nullptr)
		return set_group_locked(old_name, group);
	FileChange change;
	if (Status st = dbcache::begin_change(&change, {&account::kGroupCache, &share::kShareCache}, {}); !st.ok())
		return st;
	FileChangeScope scope(&change);
	Status st = set_group_locked(old_name, group);
	if (!change.has_moves()) {
		change.discard();  // nothing was written (a failed store or dump marked the cache stale)
		return st;
	}
	Status committed = change.commit();
	if (change.failed(SZF_GROUP) || change.failed(SZF_GROUP_DESC)) {
		KORA_LOG_ERR("KORAGroupDBDump failed. koraerr=0x%04X", static_cast<unsigned>(committed.code()));
		return committed;
	}
	if (st.ok() && !committed.ok()) {
		KORA_LOG_ERR("Rename group in smb.conf failed.");
		return committed;
	}
	return st;
}

}  // namespace

Status set_group(const char *old_name, KORAGROUP *group) {
	if (group->szName == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return with_locks(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT,
	                  [&] { return set_group_changing(old_name, group); });
}

}  // namespace kora::groupset

extern "C" KORA_EXPORT int KORAGroupSet(const char *szOldName, KORAGROUP *pGroup) {
	if (pGroup == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	const kora::Status st = kora::guarded([&] { return kora::groupset::set_group(szOldName, pGroup); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
