// file_get_keys.cpp - KLIBFileGetKeys: the key and value pairs of a whole file (or
// a chosen set of keys), split at any of a set of separators, into a caller's hash.
#include <cstring>

#include "core/export.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "list/list_internal.hpp"

namespace {

using kora::Status;

// Splits a line in place: key (first non-empty token before a separator) and value
// (the rest after that separator), both trimmed. False for lines without a pair.
bool split_pair(char *line, const char *sep, char **key, char **value) {
	char *cursor = line;
	char *token = nullptr;
	do {
		token = strsep(&cursor, sep);
	} while (token != nullptr && *token == '\0' && cursor != nullptr);
	if (token == nullptr || *token == '\0' || cursor == nullptr)
		return false;  // no key, or no separator after it
	if (!kora::file::trim_in_place(token) || !kora::file::trim_in_place(cursor))
		return false;
	*key = token;
	*value = cursor;
	return true;
}

// Stores a pair when wanted; false once every wanted key has been found. A store
// that fails is skipped: the other keys are still read.
bool take_pair(PKLIBSZHASH *ppHash, KLIBSZLIST *wanted, const char *key, const char *value) {
	if (wanted == nullptr) {
		static_cast<void>(kora::hash::set_value(ppHash, key, value));
		return true;
	}
	int idx = KLIBSzListFind(wanted, key);
	if (idx < 0)
		return true;
	static_cast<void>(kora::hash::set_value(ppHash, key, value));
	SzKLIBSzListRemove(wanted, idx);
	return wanted->nItem > 0;
}

// Adds the caller's wanted keys to the working list, each key once.
Status add_wanted(PKLIBSZLIST pWanted, kora::ListOwner &work) {
	if (pWanted == nullptr)
		return Status::Ok();
	PKLIBSZLIST raw = work.release();
	Status st = kora::list::merge(&raw, pWanted);
	work.reset(raw);
	if (!st.ok())
		KORA_LOG_ERR("PslKLIBSzListOr() failed!! koraerr=[0x%04X]", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

namespace kora::file {

Status get_keys(const char *path, PKLIBSZLIST pWanted, PKLIBSZHASH *ppHash, const char *sep) {
	PKLIBSZLIST raw = nullptr;
	if (Status st = kora::list::allocate(512, &raw); !st.ok())
		return st;
	kora::ListOwner work(raw);
	kora::UniqueFile in;
	if (Status st = kora::file::open_for_reading(path, in); !st.ok())
		return st;
	if (Status st = add_wanted(pWanted, work); !st.ok())
		return st;
	KLIBSZLIST *wanted = work->nItem > 0 ? work.get() : nullptr;
	kora::file::LineReader line;
	while (line.next(in.get())) {
		char *key = nullptr;
		char *value = nullptr;
		if (kora::file::is_comment(line.data()) || !split_pair(line.data(), sep, &key, &value))
			continue;
		if (!take_pair(ppHash, wanted, key, value))
			return Status::Ok();
	}
	return line.status(in.get(), KLIB_ERR_READ, path);
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileGetKeys(const char *szFile, PKLIBSZLIST pWanted,
                                           PKLIBSZHASH *ppHash, const char *szSep) {
	if (szFile == nullptr || ppHash == nullptr || *ppHash == nullptr || szSep == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	if (Status st = kora::file::get_keys(szFile, pWanted, ppHash, szSep); !st.ok())
		return KORA_FAIL(st);
	return (*ppHash)->nItem;
}
