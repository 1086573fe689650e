// share_lists_rewrite.cpp - the walk that carries a change of names into the user
// lists of every share (a user or a group renamed): each list goes through the
// caller's rewrite, and the shares whose lists changed are stored again once the
// walk is over, never into the btree the cursor is walking.
#include "share/share_internal.hpp"

namespace kora::share {

namespace {

// A share whose lists changed: everything store_share needs, owned.
struct ChangedShare {
	std::string name, comment, path;
	std::string lists[3];  // invalid users, write list, read list
	int type = 0;
	int browseable = 0;
	int ftp_disable = 0;
};

// The three lists of `record` through `rewrite`; true in *any when one changed.
Status rewrite_lists(const KORASHARE &record, const ListRewrite &rewrite, ChangedShare *change, bool *any) {
	const char *lists[3] = {record.szInvalidUsers, record.szWriteList, record.szReadList};
	*any = false;
	for (size_t i = 0; i < 3; ++i) {
		bool changed = false;
		if (Status st = rewrite(lists[i], &change->lists[i], &changed); !st.ok())
			return st;
		if (!changed)
			change->lists[i] = lists[i];
		*any = *any || changed;
	}
	return Status::Ok();
}

Status store_changed(KORABDB *file, const ChangedShare &change) {
	ShareFields fields;
	fields.name = change.name.c_str();
	fields.comment = change.comment.c_str();
	fields.path = change.path.c_str();
	fields.invalid_users = change.lists[0].c_str();
	fields.write_list = change.lists[1].c_str();
	fields.read_list = change.lists[2].c_str();
	fields.type = change.type;
	fields.browseable = change.browseable;
	fields.ftp_disable = change.ftp_disable;
	return store_share(file, change.name.c_str(), fields, Verified::kYes);
}

}  // namespace

Status rewrite_share_lists(KORABDB *file, const ListRewrite &rewrite, ListsRewritten *result) {
	KORASHARE *record = nullptr;  // one growing record for the whole walk
	bool unreadable = false;      // a stored share that does not unpack
	auto visit = [&](std::string_view, std::string_view packed, std::vector<ChangedShare> &changes) -> Status {
		if (Status st = unpack_share(packed, &record); !st.ok()) {
			unreadable = true;
			return st;
		}
		ChangedShare change;
		bool any = false;
		if (Status st = rewrite_lists(*record, rewrite, &change, &any); !st.ok() || !any)
			return st;
		change.name = record->szName;
		change.comment = record->szComment;
		change.path = record->szPath;
		change.type = record->fType;
		change.browseable = record->fBrowseable;
		change.ftp_disable = record->fFTPDisable;
		changes.push_back(std::move(change));
		return Status::Ok();
	};
	bool verified = false;  // once, before the first store: the caller's lock keeps it so
	auto store = [&](const ChangedShare &change) -> Status {
		if (!verified) {
			if (Status st = dbcache::verify_current(kShareCache, files_of(file)); !st.ok()) {
				result->failed_share = change.name;
				return st;
			}
			verified = true;
		}
		Status st = store_changed(file, change);
		if (!st.ok())
			result->failed_share = change.name;
		return st;
	};
	Status st = dbcache::walk_then_store<ChangedShare>(file, visit, store, &result->walk);
	KORAShareFree(record);
	if (unreadable)
		result->walk.step = dbcache::ChangedWalkStep::kCursor;
	return st;
}

}  // namespace kora::share
