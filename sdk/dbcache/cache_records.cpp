// cache_records.cpp - reading and changing the records of a cache file, the walk
// over a file, and the undo log of the writers.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bdb/bdb_internal.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

namespace {

// Refuses an empty key or value and any longer than INT_MAX, because lengths are later narrowed to
// int (as cb_key in first_value does).
Status checked_length(std::string_view bytes) {
	if (bytes.empty() || bytes.size() > INT_MAX)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return Status::Ok();
}

}  // namespace

// Reads the single value of `key` through the database layer; the view is not copied here, and
// get_value is the copying form.
Status get_view(KORABDB *file, std::string_view key, std::string_view *value) {
	if (file == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = checked_length(key); !st.ok())
		return st;
	return bdb::read_value(*file, key, value);
}

Status get_value(KORABDB *file, std::string_view key, std::string *value) {
	std::string_view view;
	Status st = get_view(file, key, &view);
	if (!st.ok())
		return st;
	// A bad_alloc from the copy becomes KLIB_ERR_OUT_OF_MEMORY, so these functions report every
	// failure as a Status.
	try {
		value->assign(view);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

// Finds the first record stored under `key` by cursor rather than by direct read. The search key
// goes into a malloc'ed buffer because read_cursor takes it by pointer and hands back the key it
// landed on in the same place.
Status first_value(KORABDB *file, std::string_view key, std::string *value) {
	if (file == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = checked_length(key); !st.ok())
		return st;
	// The cursor is positioned at the first record of the key (or the next key);
	// it copies into malloc'ed pairs, which are freed here.
	void *found_key = std::malloc(key.size());
	if (found_key == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	std::memcpy(found_key, key.data(), key.size());
	int cb_key = static_cast<int>(key.size());
	void *found = nullptr;
	int cb_found = 0;
	Status st = bdb::read_cursor(*file, KORA_BDB_CURSOR_KEY, false, &found_key, &cb_key, &found, &cb_found);
	// The end of the enumeration means no key at or after `key`, which counts as an absent key.
	if (st.code() == KLIB_ERR_END_OF_ENUM)
		st = Status::Fail(KLIB_ERR_NOT_FOUND);
	else if (st.ok() && std::string_view(static_cast<const char *>(found_key), static_cast<size_t>(cb_key)) != key)
		st = Status::Fail(KLIB_ERR_NOT_FOUND);  // positioned at a later key
	if (st.ok()) {
		try {
			value->assign(static_cast<const char *>(found), static_cast<size_t>(cb_found));
		} catch (const std::bad_alloc &) {
			st = Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
		}
	}
	// Both buffers are freed on every path. `found` may still be nullptr here, and free ignores
	// that.
	std::free(found_key);
	std::free(found);
	return st;
}

Status put_value(KORABDB *file, std::string_view key, std::string_view value) {
	if (file == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = checked_length(key); !st.ok())
		return st;
	if (Status st = checked_length(value); !st.ok())
		return st;
	return bdb::write_value(*file, key, value);
}

Status delete_key(KORABDB *file, std::string_view key) {
	if (file == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = checked_length(key); !st.ok())
		return st;
	return bdb::remove_key(*file, key);
}

Status delete_pair(KORABDB *file, std::string_view key, std::string_view value) {
	if (file == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = checked_length(key); !st.ok())
		return st;
	return bdb::remove_pair(*file, key, value);
}

// Stores the int32 as its raw four bytes in host byte order. get_counter reads them back the same
// way.
Status put_counter(KORABDB *file, const char *key, int length, int32_t value) {
	return put_value(file, std::string_view(key, static_cast<size_t>(length)),
	                 std::string_view(reinterpret_cast<const char *>(&value), sizeof value));
}

Status get_counter(KORABDB *file, const char *key, int length, int32_t *value) {
	std::string_view stored;
	Status st = get_view(file, std::string_view(key, static_cast<size_t>(length)), &stored);
	if (!st.ok())
		return st;
	// A stored value of any size other than four bytes is refused as KLIB_ERR_MALFORMED rather
	// than partly copied.
	if (stored.size() != sizeof *value)
		return Status::Fail(KLIB_ERR_MALFORMED);
	std::memcpy(value, stored.data(), sizeof *value);
	return Status::Ok();
}

// ---- Walk ---------------------------------------------------------------------------

Walk::~Walk() {
	std::free(key_);  // the pairs the database layer grows with malloc
	std::free(value_);
}

// The first call positions at the first record and later calls step on. A failure sticks in
// status_, so every later next() returns false at once. Reaching the end returns false with
// status_ still Ok, which lets the caller tell a finished walk from a failed one.
bool Walk::next() noexcept {
	if (!status_.ok())
		return false;
	if (file_ == nullptr) {
		status_ = Status::Fail(KLIB_ERR_BAD_PARAMETER);
		return false;
	}
	int type = started_ ? KORA_BDB_CURSOR_NEXT : KORA_BDB_CURSOR_FIRST;
	started_ = true;
	// With WalkKeys::kSkipControl the cursor is asked to skip control records.
	Status st = bdb::read_cursor(*file_, type, keys_ == WalkKeys::kSkipControl, &key_, &key_size_, &value_,
	                             &value_size_);
	if (!st.ok()) {
		if (st.code() != KLIB_ERR_END_OF_ENUM)
			status_ = st;
		return false;
	}
	return true;
}

// These views point into the walk's own buffers, which the destructor frees.
std::string_view Walk::key() const noexcept {
	return std::string_view(static_cast<const char *>(key_), static_cast<size_t>(key_size_));
}

std::string_view Walk::value() const noexcept {
	return std::string_view(static_cast<const char *>(value_), static_cast<size_t>(value_size_));
}

// ---- RecordUndo -----------------------------------------------------------------------

Status RecordUndo::remember_key(KORABDB *file, std::string_view key) {
	try {
		// Saves what the key holds now, or that it held nothing (existed false), before put or
		// remove changes it. A NOT_FOUND read is therefore no failure.
		Change change{Kind::kRestoreKey, file, std::string(key), std::string(), true};
		Status st = get_value(file, key, &change.value);
		if (!st.ok() && st.code() != KLIB_ERR_NOT_FOUND)
			return st;
		change.existed = st.ok();
		changes_.push_back(std::move(change));
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

Status RecordUndo::put(KORABDB *file, std::string_view key, std::string_view value) {
	if (Status st = remember_key(file, key); !st.ok())
		return st;
	return put_value(file, key, value);
}

Status RecordUndo::remove(KORABDB *file, std::string_view key) {
	if (Status st = remember_key(file, key); !st.ok())
		return st;
	Status st = delete_key(file, key);
	// Removing a key that is already absent counts as done.
	return st.code() == KLIB_ERR_NOT_FOUND ? Status::Ok() : st;
}

Status RecordUndo::add_pair(KORABDB *file, std::string_view key, std::string_view value) {
	try {
		// The entry is logged before the write, so an allocation failure never leaves an unlogged
		// record. It is popped again when the write itself fails.
		changes_.push_back({Kind::kRemovePair, file, std::string(key), std::string(value), true});
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	Status st = put_value(file, key, value);
	if (!st.ok())
		changes_.pop_back();  // nothing was added
	return st;
}

Status RecordUndo::remove_pair(KORABDB *file, std::string_view key, std::string_view value) {
	Status st = delete_pair(file, key, value);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Ok();
	if (!st.ok())
		return st;
	// This entry is logged after the delete. If logging it fails, the pair is put back at once so
	// the file matches the log.
	try {
		changes_.push_back({Kind::kAddPair, file, std::string(key), std::string(value), true});
	} catch (const std::bad_alloc &) {
		(void)put_value(file, key, value);  // cannot be remembered: undo it at once
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

// Undoes the changes newest first, so a key changed twice ends with its oldest saved value. For
// example, after A→B then B→C, it restores B, then A. It keeps going past a failed step, logs each
// failure and returns the first.
Status RecordUndo::rollback() {
	Status first;
	for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
		Status st;
		switch (change->kind) {
		case Kind::kRestoreKey:
			st = change->existed ? put_value(change->file, change->key, change->value)
			                     : delete_key(change->file, change->key);
			// Deleting a key that is already gone leaves it as intended.
			if (st.code() == KLIB_ERR_NOT_FOUND)
				st = Status::Ok();
			break;
		case Kind::kRemovePair:
			st = delete_pair(change->file, change->key, change->value);
			break;
		case Kind::kAddPair:
			st = put_value(change->file, change->key, change->value);
			break;
		}
		if (!st.ok()) {
			KORA_LOG_FAILURE(st, "put back the record of", change->key.c_str());
			if (first.ok())
				first = st;
		}
	}
	// The log is emptied even after failures, so a second rollback replays nothing.
	changes_.clear();
	return first;
}

}  // namespace kora::dbcache
