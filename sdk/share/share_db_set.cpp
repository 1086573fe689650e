// share_db_set.cpp - KORAShareDBSet: a new share stored, or a share changed or
// renamed. Everything is checked and packed before the cache changes; the new entry
// is stored first and the old one removed after, and a failure puts back what was
// changed, so a share is never lost between the two.
#include <cstring>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

namespace {

using dbcache::with_nul;

Status upper_name(const char *name, std::string *key) {
	Status st = share_key(name, key);
	if (!st.ok())
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper [%s] failed.", name);
	return st;
}

// KORA_SHARE_ERR_EXISTS when the cache holds a record under `stored_key`.
Status refuse_key(KORABDB *file, std::string_view stored_key) {
	std::string_view value;
	Status st = dbcache::get_view(file, stored_key, &value);
	if (st.ok())
		return Status::Fail(KORA_SHARE_ERR_EXISTS);
	return st.code() == KLIB_ERR_NOT_FOUND ? Status::Ok() : st;
}

// KORA_SHARE_ERR_EXISTS when `key` (without its NUL) names a share, or sections that
// smb.conf keeps as written: a share stored under their name would be a second
// section of it, and the service would read both as one.
Status refuse_taken(KORABDB *file, const std::string &key) {
	if (Status st = refuse_key(file, with_nul(key)); !st.ok())
		return st;
	return refuse_key(file, kept_name_key(key));
}

// Stores the packed record under `key`, then removes the entry of `old_key` when it
// is another key. A failure puts the cache back as it was.
Status store(KORABDB *file, const std::string &key, const std::string &packed, const std::string *old_key) {
	if (old_key == nullptr)
		return dbcache::put_value(file, with_nul(key), packed);  // one store: nothing to put back
	dbcache::RecordUndo undo;
	Status st = undo.put(file, with_nul(key), packed);
	if (st.ok() && old_key != nullptr)
		st = undo.remove(file, with_nul(*old_key));
	if (!st.ok()) {
		(void)undo.rollback();  // logs what it cannot put back
		return st;
	}
	if (old_key != nullptr)
		(void)dbcache::delete_key(file, text_key(*old_key));  // only ever used beside its share
	return Status::Ok();
}

}  // namespace

Status store_share(KORABDB *file, const char *old_name, const ShareFields &fields, Verified verified) {
	if (fields.name == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (verified == Verified::kNo)
		if (Status st = dbcache::verify_current(kShareCache, files_of(file)); !st.ok())
			return st;
	std::string key, old_key;
	if (Status st = upper_name(fields.name, &key); !st.ok())
		return st;
	if (old_name != nullptr && std::strcmp(old_name, fields.name) == 0)
		old_key = key;  // the same name has the same key: a walk's store asks once
	else if (old_name != nullptr)
		if (Status st = upper_name(old_name, &old_key); !st.ok())
			return st;
	const bool moves = old_name == nullptr || old_key != key;  // a new key is taken
	if (moves)
		if (Status st = refuse_taken(file, key); !st.ok())
			return st;
	if (Status st = check_fields(fields); !st.ok())
		return st;
	// The cache keeps these as smb.conf's own sections; a share of that name would be
	// dumped as a second one, its share keys then applying to every share.
	if (is_special_section(fields.name))
		return Status::Fail(KORA_SHARE_ERR_BAD_NAME);
	std::string packed;
	if (Status st = pack_fields(fields, &packed); !st.ok())
		return st;
	return store(file, key, packed, old_name != nullptr && moves ? &old_key : nullptr);
}

}  // namespace kora::share

extern "C" KORA_EXPORT int KORAShareDBSet(KORASHAREDB *pShareDb, const char *szOldName, const KORASHARE *pShare) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pShareDb == nullptr || pShareDb->pShareDB == nullptr || pShare == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::share::store_share(pShareDb->pShareDB, szOldName, kora::share::fields_of(*pShare));
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
