// share_rewrite.cpp - every share's user lists rewritten by a change of names (a group
// or user renamed): the walk collects the shares that change, and they are stored
// once it has ended, so no record is written into the btree its cursor walks.
#include <memory>
#include <vector>

#include "share/share_internal.hpp"

namespace kora::share {

namespace {

struct FreeShare {
	void operator()(KORASHARE *share) const noexcept { KORAShareFree(share); }
};
using ShareRecord = std::unique_ptr<KORASHARE, FreeShare>;

// A new record of `share` carrying `lists`.
Status with_lists(const KORASHARE &share, const ShareLists &lists, ShareRecord *out) {
	ShareFields fields = fields_of(share);
	fields.invalid_users = lists.invalid_users.c_str();
	fields.write_list = lists.write_list.c_str();
	fields.read_list = lists.read_list.c_str();
	KORASHARE *record = nullptr;
	if (Status st = layout_share(fields, &record); !st.ok())
		return st;
	out->reset(record);
	return Status::Ok();
}

// The shares that change, in key order.
Status collect(KORABDB *file, const ShareListChange &change, std::vector<ShareRecord> *changed_shares,
               size_t *visited) {
	KORASHARE *raw = nullptr;  // one growing record serves the whole walk
	ShareRecord share;
	dbcache::Walk walk(file);
	while (walk.next()) {
		Status st = unpack_share(walk.value(), &raw);
		share.release();
		share.reset(raw);
		if (!st.ok())
			return st;
		++*visited;
		ShareLists lists;
		bool changed = false;
		if (st = change(*share, &lists, &changed); !st.ok())
			return st;
		if (!changed)
			continue;
		changed_shares->emplace_back();
		if (st = with_lists(*share, lists, &changed_shares->back()); !st.ok())
			return st;
	}
	return walk.status();  // Ok only at the end of the cache
}

}  // namespace

Status rewrite_share_lists(KORABDB *file, const ShareListChange &change, size_t *visited) {
	*visited = 0;
	std::vector<ShareRecord> changed;
	if (Status st = collect(file, change, &changed, visited); !st.ok())
		return st;
	for (const ShareRecord &share : changed)
		if (Status st = set_share(file, share->szName, *share); !st.ok()) {
			KORA_LOG_ERR("KORAShareDBSet failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
			return st;
		}
	return Status::Ok();
}

}  // namespace kora::share
