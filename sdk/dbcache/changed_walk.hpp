// changed_walk.hpp - a walk over a cache file that changes some of its records.
//
// Berkeley DB 1.85 may skip or repeat records when the btree under a cursor is
// written during the walk: a store that splits a page moves the records after the
// cursor. A walk that changes records therefore only collects the changed ones
// while its cursor runs and stores them once the cursor has reached the end.
//
// Only the end of the file ends the walk well: a cursor that fails before it fails
// the whole walk, and nothing is stored. A failed store stops the stores after it;
// those before it stay (each store is whole on its own).
#pragma once

#include <cstddef>
#include <new>
#include <string_view>
#include <vector>

#include "core/status.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

// Where a walk that changes records stopped, for the caller's own messages.
enum class ChangedWalkStep {
	kDone,    // walked to the end and stored every change
	kCursor,  // the cursor failed before the end
	kVisit,   // the visitor failed
	kStore,   // a store failed
};

struct ChangedWalkResult {
	ChangedWalkStep step = ChangedWalkStep::kDone;
	size_t visited = 0;  // records the visitor saw
	size_t stored = 0;   // changes stored
};

// Walks `file` in key order (control keys passed over). `visit(key, value,
// &changes)` sees each record and may append a Change to `changes` (a
// std::vector<Change>); after the walk, `store(change)` stores each in the order
// collected. Returns the first failure (the cursor's code, or what visit or store
// returned); *result says where the walk stopped and how far it got.
template <typename Change, typename Visit, typename Store>
Status walk_then_store(KORABDB *file, Visit &&visit, Store &&store, ChangedWalkResult *result) {
	*result = ChangedWalkResult{};
	std::vector<Change> changes;
	{
		Walk walk(file);
		while (walk.next()) {
			++result->visited;
			Status st;
			try {
				st = visit(walk.key(), walk.value(), changes);
			} catch (const std::bad_alloc &) {
				st = Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
			}
			if (!st.ok()) {
				result->step = ChangedWalkStep::kVisit;
				return st;
			}
		}
		if (!walk.status().ok()) {
			result->step = ChangedWalkStep::kCursor;
			return walk.status();
		}
	}
	for (Change &change : changes) {
		if (Status st = store(change); !st.ok()) {
			result->step = ChangedWalkStep::kStore;
			return st;
		}
		++result->stored;
	}
	return Status::Ok();
}

}  // namespace kora::dbcache
