// group_db_set.cpp - KORAGroupDBSet: a group record stored in the cache (new, renamed
// or changed); a renamed group's description follows it.
//
// As for users, the checks, the old entries and the new lines come first; then the
// old entries are removed and the new ones stored, each change noted so that a
// failed store puts the old entries back.
#include <strings.h>

#include <cstring>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

using dbcache::with_nul;

struct GroupChange {
	std::string key;         // the new upper-cased name
	std::string old_key;     // the old one; empty for a new group
	int old_gid = 0;
	std::string old_name;    // the old group's name as stored
	bool in_place = false;   // a system group changed under its own name
	std::string line;        // the group line
	bool has_desc = false;   // a description follows the group
	std::string desc;
};

// A name or member that would add a line to /etc/group, or a field to one.
bool injects(const KORAGROUP &group) noexcept {
	if (has_line_break(group.szName))
		return true;
	for (char **member = group.rgszMember; member != nullptr && *member != nullptr; ++member)
		if (has_line_break(*member) || std::strchr(*member, ':') != nullptr)
			return true;
	return false;
}

// The old group: its gid decides whether it is a system group, its description
// moves to the new name: the record's name followed by the old line from its
// first ':' (sized from both texts, whatever the keys' lengths).
Status read_old(const KORAGROUPDB &db, const KORAGROUP &group, GroupChange *change) {
	std::string line;
	Status st = dbcache::get_value(db.pGRPName, with_nul(change->old_key), &line);
	if (!st.ok())
		return Status::Fail(st.code() == KLIB_ERR_NOT_FOUND ? KORA_GROUP_ERR_NOT_FOUND : st.code(), st.sys_errno());
	KORAGROUP *old = nullptr;
	st = unpack_group(std::string_view(line.c_str()), &old);
	change->old_gid = old != nullptr ? old->gid : 0;
	if (old != nullptr)
		change->old_name = old->szName;
	free_group(old);
	if (!st.ok())
		return st;
	std::string desc;
	st = dbcache::get_value(db.pGRPDesc, with_nul(change->old_key), &desc);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Ok();
	if (!st.ok())
		return st;
	desc.resize(std::strlen(desc.c_str()));
	size_t colon = desc.find(':');
	if (colon == std::string::npos)
		return Status::Fail(KLIB_ERR_MALFORMED);
	change->desc = group.szName + desc.substr(colon);
	change->has_desc = true;
	return Status::Ok();
}

// A system group changes only under its own name, and "users" never.
Status check_system(GroupChange *change) {
	if (!is_system_group(change->old_gid))
		return Status::Ok();
	if (change->old_key != change->key || strcasecmp(change->old_key.c_str(), "users") == 0)
		return Status::Fail(KORA_GROUP_ERR_SYSTEM);
	change->in_place = true;
	return Status::Ok();
}

Status make_line(KORAGROUP *group, const MemberCheck *check, GroupChange *change) {
	struct group unix_group;
	to_unix_group(*group, &unix_group);
	Status st = group_line(&unix_group, &change->line, check);
	if (!st.ok())
		KORA_LOG_ERR("KORAGroupDBPackFromUnix failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

// A change of members only: the group keeps its key, name and gid as the caller read
// them (a walk's record), so the name rule, the old entries and the description
// are not looked at again; the line is replaced in place.
Status plan_members(const char *old_key, KORAGROUP *group, const MemberCheck *check, GroupChange *change) {
	if (injects(*group) || old_key == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	try {
		change->key = old_key;
		change->old_key = old_key;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	change->old_gid = group->gid;
	change->in_place = true;
	return make_line(group, check, change);
}

Status plan(const KORAGROUPDB &db, const char *old_name, KORAGROUP *group, const GroupStore &how,
            GroupChange *change) {
	if (how.members_only)
		return plan_members(old_name, group, how.check, change);
	if (injects(*group))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (KORAGroupNameIsValid(group->szName) != 1)
		return Status::Fail(KORA_GROUP_ERR_BAD_NAME);
	if (Status st = upper_key(group->szName, &change->key); !st.ok()) {
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed, str=%s.", group->szName);
		return st;
	}
	if (old_name != nullptr) {
		try {
			change->old_key = old_name;
		} catch (const std::bad_alloc &) {
			return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
		}
		if (Status st = read_old(db, *group, change); !st.ok())
			return st;
		if (Status st = check_system(change); !st.ok())
			return st;
	}
	// A name a line kept as written holds is another group's, in any case, unless
	// the group keeps its own name byte for byte.
	if (old_name == nullptr || change->old_name != group->szName)
		if (Status st = refuse_kept_name(db.pGRPName, group->szName); !st.ok())
			return st;
	// A new group or a rename onto a taken name would replace that group.
	if (change->old_key != change->key)
		if (Status st = refuse_taken_name(db.pGRPName, change->key); !st.ok())
			return st;
	return make_line(group, how.check, change);
}

Status apply(const KORAGROUPDB &db, const KORAGROUP &group, const GroupChange &change) {
	if (change.in_place && !change.has_desc)  // the line alone: one store, nothing to put back
		return dbcache::put_value(db.pGRPName, with_nul(change.key), with_nul(change.line));
	dbcache::RecordUndo undo;
	Status st;
	if (!change.old_key.empty() && !change.in_place) {
		const std::string old_id = id_key(change.old_gid);
		st = undo.remove_pair(db.pGRPGID, with_nul(old_id), with_nul(change.old_key));
		if (st.ok())
			st = undo.remove(db.pGRPName, with_nul(change.old_key));
		if (st.ok())
			st = undo.remove(db.pGRPDesc, with_nul(change.old_key));
	}
	if (st.ok() && change.has_desc)
		st = undo.put(db.pGRPDesc, with_nul(change.key), with_nul(change.desc));
	if (st.ok() && !(st = undo.put(db.pGRPName, with_nul(change.key), with_nul(change.line))).ok())
		KORA_LOG_ERR("KORABDbSet pGRPName failed, str=%s. koraerr=0x%04X", change.key.c_str(),
		             static_cast<unsigned>(st.code()));
	if (st.ok() && !change.in_place &&
	    !(st = undo.add_pair(db.pGRPGID, with_nul(id_key(group.gid)), with_nul(change.key))).ok())
		KORA_LOG_ERR("KORABDbSet pGRPGID failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (!st.ok())
		(void)undo.rollback();
	return st;
}

}  // namespace

Status store_group(const KORAGROUPDB &db, const char *old_key, KORAGROUP *group, const GroupStore &how) {
	// Domain groups reach the cache only from the domain list.
	if (old_key != nullptr && account_kind(old_key) == ACCOUNT_TYPE_DOMAIN)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	Status st = how.verified ? Status::Ok() : dbcache::verify_current(kGroupCache, kGroupLayout.view(db));
	GroupChange change;
	if (st.ok())
		st = plan(db, old_key, group, how, &change);
	if (st.ok())
		st = apply(db, *group, change);
	return st;
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupDBSet(KORAGROUPDB *pGroupDb, const char *szUpperOldName, int cbOldName,
                                          KORAGROUP *pGroup) {
	return kora::c_boundary(-1, [&]() -> int {
		using namespace kora::account;
		// The old name must be a text of exactly cbOldName bytes (no NUL inside it), and
		// never a domain group: those reach the cache only from the domain list.
		if (pGroupDb == nullptr || pGroup == nullptr ||
		    (szUpperOldName != nullptr && (cbOldName <= 0 || std::strlen(szUpperOldName) != static_cast<size_t>(cbOldName) ||
		                                   account_kind(szUpperOldName) == ACCOUNT_TYPE_DOMAIN))) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = store_group(*pGroupDb, szUpperOldName, pGroup);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
