// group_db_build.cpp - KORAGroupDBBuild: the group cache loaded from /etc/group (each
// member checked against the user cache), its gid counter, the domain groups and
// /etc/group_desc. The domain state is asked once for the whole build.
#include <cerrno>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

using dbcache::with_nul;

// One group line: the first three fields as read and the member list as the user
// cache knows it (grown to whatever length it has), and its gid index entry. A line
// the cache cannot hold as a group (no three ':', no number, a name or member that
// is no text, a name another line holds in another case, a domain name holding '\',
// which the dump never writes to the file) is kept as written;
// *anchor is the gid of the last group held, which a kept line follows in the
// file and the dump.
Status add_group_line(dbcache::SortedBatch &names, dbcache::SortedBatch &gids, KeptLines &kept, KORAUSERDB *users,
                      DomainState state, std::string_view line, long *anchor) {
	std::string_view fields[4];
	std::string key, members;
	int gid = 0;
	bool usable = false;
	Status st = line.starts_with("#") ? Status::Ok() : account_line(line, fields, &key, &gid, &usable);
	if (usable && st.ok()) {
		st = filter_valid_list(fields[3], state, nullptr, users, &members);
		if (!st.ok())
			KORA_LOG_ERR("KORAUserGetValidUserList2() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	}
	if (st.code() == KLIB_ERR_OUT_OF_MEMORY)
		return st;
	if (!st.ok() || !usable)
		return kept.keep(names, line, usable ? fields[0] : std::string_view(), *anchor, SZF_GROUP,
		                 line.starts_with("#") ? "a comment" : "no group line");
	if (kept.is_held(key))
		return kept.keep(names, line, fields[0], *anchor, SZF_GROUP, "a name held in another case");
	if (fields[0].find('\\') != std::string_view::npos)
		return kept.keep(names, line, fields[0], *anchor, SZF_GROUP, "a domain name in the local file");
	kept.hold(key, fields[0]);
	*anchor = gid;
	std::string_view head = line.substr(0, static_cast<size_t>(fields[3].data() - line.data()));
	std::string value;
	try {
		value.assign(head).append(members);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	st = names.add(with_nul(key), with_nul(value));
	return st.ok() ? gids.add(with_nul(id_key(gid)), with_nul(key)) : st;
}

// Stores both batches of the group lines, logging a failed store.
Status store_groups(dbcache::SortedBatch &names, dbcache::SortedBatch &gids) {
	Status st = names.store();
	if (st.ok())
		st = gids.store();
	if (!st.ok())
		KORA_LOG_ERR("KORABDbSet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

Status build_groups(const dbcache::Files &files, dbcache::TextReads &reads, DomainState state, KeptLines &kept) {
	LineFile file;
	if (Status st = file.open(reads, SZF_GROUP); !st.ok())
		return st;
	KORAUSERDB *users = nullptr;
	if (!dbcache::open_default(kUsers, &users).ok())
		return Status::Fail(KLIB_ERR_OPEN);
	dbcache::SortedBatch names(files[kGroupName]), gids(files[kGroupGid]);
	Status st;
	long anchor = -1;
	for (size_t number = 1; st.ok() && file.next(); ++number) {
		kept.at_line(number);
		if (!file.line().starts_with("#$"))  // the counter line: the dump writes it anew
			st = add_group_line(names, gids, kept, users, state, file.text(), &anchor);
	}
	dbcache::close_handle(kUsers, users);
	if (st.ok() && !(st = file.finish()).ok()) {
		KORA_LOG_ERR("feof failed. errno=%d/%s", st.sys_errno(), st.error_text());
	}
	return st.ok() ? store_groups(names, gids) : st;
}

Status stamp_group_files(const dbcache::Files &files, const dbcache::TextReads &reads) {
	Status st = reads.stamp(files[kGroupGid], SZF_GROUP);
	if (st.ok())
		st = reads.stamp(files[kGroupName], SZF_GROUP);
	if (st.ok())
		st = reads.stamp(files[kGroupDesc], SZF_GROUP_DESC);
	if (!st.ok())
		KORA_LOG_ERR("GroupDbConfSyncTimeSet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

Status build_group_files(const dbcache::Files &files) {
	dbcache::TextReads reads;
	const DomainState state = query_domain();
	KeptLines kept;
	if (Status st = build_groups(files, reads, state, kept); !st.ok())
		return st;
	static constexpr IdCounter kGidCounter{SZF_GROUP, "#$" SZ_GROUP_GID_INDEX_TAG "$", 65536, 95536,
	                                       SZK_GROUP_CURRENT_GID};
	if (Status st = build_id_counter(files[kGroupGid], reads, kGidCounter); !st.ok())
		return st;
	if (Status st = load_domain_list(files[kGroupName], kGroupDomainList, state); !st.ok()) {
		KORA_LOG_ERR("GroupDBDomainBuild() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		log_domain_event();  // the local groups are built all the same
	}
	if (Status st = load_lines(files[kGroupDesc], SZF_GROUP_DESC, ":", &reads, LineKind::kGroup, &kept); !st.ok())
		return st;
	return stamp_group_files(files, reads);
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupDBBuild(KORAGROUPDB *pGroupDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || pGroupDb->pGRPGID == nullptr ||
		    pGroupDb->pGRPDesc == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::account::build_group_files(kora::account::kGroupLayout.view(*pGroupDb));
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
