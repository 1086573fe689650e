// file_set_keys.cpp - KLIBFileSetKeys: sets and deletes many keys of a settings file
// in one safe rewrite, taking the changes from two caller's hashes.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "list/list_internal.hpp"

namespace {

using kora::Status;
using kora::file::LineReader;
using kora::file::SafeRewrite;

// The failure of one line's step, logged with the line and the format.
Status line_failed(Status st, const char *line, const char *format) {
	KORA_LOG_ERR("KLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s", line,
	             format != nullptr ? format : kora::kDefaultLineFormat);
	return st;
}

// Takes `key` out of `hash` once it has been used; a key that cannot be removed is
// a failure of the line's step.
Status take_key(PKLIBSZHASH hash, const char *key) {
	if (SzKLIBSzHashRemoveKey(hash, key) != nullptr)
		return Status::Ok();
	KORA_LOG_ERR("SzKLIBSzHashRemoveKey() szKey=%s", key);
	return Status::Fail(KLIB_ERR_SYSTEM);
}

// The step for one line: drops it when its key is to be deleted, replaces it when
// its key is to be set, copies it otherwise. Counts changed lines. The name is the
// one the step's log line carries.
Status KLIBILineKeyMoveHash2File(SafeRewrite &rw, const LineReader &line, std::string &copy,
                                 PKLIBSZHASH pSet, PKLIBSZHASH pDelete, const char *format,
                                 int &changed) {
	copy.assign(line.data(), line.size());
	// Trimmed, a comment may be indented here; empty lines are copied too.
	if (!kora::file::trim_in_place(copy.data()))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (copy[0] == '\0' || kora::file::is_comment(copy.c_str()))
		return rw.put(line.data(), line.size());
	char *value = nullptr;
	char *key = kora::file::split_key_line(copy.data(), &value);
	kora::file::trim_in_place(key);
	if (pDelete != nullptr && SzKLIBSzHashGetValue(pDelete, key) != nullptr) {
		++changed;
		return take_key(pDelete, key);
	}
	const char *new_value = SzKLIBSzHashGetValue(pSet, key);
	if (new_value == nullptr)
		return rw.put(line.data(), line.size());
	if (Status st = rw.put_pair(format, key, new_value); !st.ok())
		return st;
	++changed;
	return take_key(pSet, key);
}

// Adds a line for every key left in the set hash, in its slot order.
Status add_remaining(SafeRewrite &rw, const KLIBSZHASH *pSet, const char *format, int &changed) {
	if (pSet->nItem == 0)
		return Status::Ok();
	PKLIBSZLIST raw = nullptr;
	if (Status st = kora::list::allocate(1024, &raw); !st.ok())
		return st;
	kora::ListOwner keys(raw);
	raw = keys.release();
	Status st = kora::hash::enum_keys(pSet, &raw);
	keys.reset(raw);
	if (!st.ok()) {
		KORA_LOG_ERR("KLIBSzHashEnumKey() failed!");
		return st;
	}
	for (int i = 0; i < keys->nItem; ++i) {
		const char *key = keys->rgszItem[i];
		if (key == nullptr || key[0] == '\0')
			continue;
		st = rw.start_line();
		if (st.ok())
			st = rw.put_pair(format, key, SzKLIBSzHashGetValue(pSet, key));
		if (!st.ok())
			return st;
		++changed;
	}
	return Status::Ok();
}

// One pass: the file's lines through the per-line step, then the keys left.
Status apply(SafeRewrite &rw, PKLIBSZHASH pSet, PKLIBSZHASH pDelete, const char *format,
             int &changed) {
	LineReader line;
	std::string copy;
	while (rw.in() != nullptr && line.next(rw.in())) {
		Status st = KLIBILineKeyMoveHash2File(rw, line, copy, pSet, pDelete, format, changed);
		if (!st.ok())
			return line_failed(st, line.data(), format);
	}
	if (Status st = line.status(rw.in(), KLIB_ERR_WRITE, rw.path()); !st.ok())
		return st;
	if (Status st = add_remaining(rw, pSet, format, changed); !st.ok())
		return st;
	return rw.commit();
}

}  // namespace

namespace kora::file {

Status set_keys(const char *path, PKLIBSZHASH pSet, PKLIBSZHASH pDelete, const char *format,
                int &changed) {
	// A missing file is treated as empty and created owned by the caller's real
	// user and group with mode 0644 (0600 for a file that holds secrets), appearing
	// whole or not at all. Two rounds: when
	// another process creates it meanwhile, that file is rewritten instead (the
	// first round, without lines, took no key out of the hashes).
	for (int round = 0; round < 2; ++round) {
		changed = 0;
		SafeRewrite rw;
		Status st = rw.begin(path);
		if (st.code() == KLIB_ERR_OPEN && st.sys_errno() == ENOENT)
			st = rw.begin_missing(path, kora::FileAttributes::owned(getuid(), getgid(), new_file_mode(path)));
		if (!st.ok())
			return st;
		st = apply(rw, pSet, pDelete, format, changed);
		if (st.code() != KLIB_ERR_RENAME || st.sys_errno() != EEXIST || rw.in() != nullptr)
			return st;
	}
	return Status::Fail(KLIB_ERR_OPEN, EEXIST);
}

}  // namespace kora::file

namespace {

// True when a key of the set hash could not be written and read back.
bool has_unwritable_key(const KLIBSZHASH *hash) {
	for (int i = 0; i < hash->nSlot; ++i) {
		const char *key = hash->rgSlot[i].szKey;
		if (key != nullptr && !kora::file::key_is_writable(key))
			return true;
	}
	return false;
}

}  // namespace

namespace kora::file {

Status check_settable_keys(const KLIBSZHASH *set, const char *format) noexcept {
	if (kora::hash::has_line_break(set) || has_unwritable_key(set) ||
	    (format != nullptr && !kora::takes_two_texts(format)))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return Status::Ok();
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileSetKeys(const char *szFile, PKLIBSZHASH pSet,
                                           PKLIBSZHASH pDelete, const char *szFormat) {
	if (szFile == nullptr || pSet == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	if (Status st = kora::file::check_settable_keys(pSet, szFormat); !st.ok())
		return KORA_FAIL(st);
	int changed = 0;
	Status st = kora::guarded([&] { return kora::file::set_keys(szFile, pSet, pDelete, szFormat, changed); });
	return st.ok() ? changed : KORA_FAIL(st);
}
