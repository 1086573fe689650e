// file_get_keys.cpp - KLIBFileGetKeys: the key and value pairs of a whole file (or
// a chosen set of keys), split at any of a set of separators, into a caller's hash.
#include <cstring>
#include <memory>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/report.hpp"
#include "file/safe_rewrite.hpp"
#include "file/settings_text.hpp"
#include "kora/file.h"

namespace {

struct ListDeleter {
	void operator()(KLIBSZLIST *list) const noexcept { KLIBSzListFree(list); }
};
using List = std::unique_ptr<KLIBSZLIST, ListDeleter>;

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

// Stores a pair when wanted; false once every wanted key has been found.
bool take_pair(PKLIBSZHASH *ppHash, KLIBSZLIST *wanted, const char *key, const char *value) {
	if (wanted == nullptr) {
		KLIBSzHashSetValue(ppHash, key, value);  // a failing store is ignored
		return true;
	}
	int idx = KLIBSzListFind(wanted, key);
	if (idx < 0)
		return true;
	KLIBSzHashSetValue(ppHash, key, value);
	SzKLIBSzListRemove(wanted, idx);
	return wanted->nItem > 0;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileGetKeys(const char *szFile, PKLIBSZLIST pWanted,
                                           PKLIBSZHASH *ppHash, const char *szSep) {
	if (szFile == nullptr || ppHash == nullptr || *ppHash == nullptr || szSep == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	List work(PslKLIBSzListAlloc(512));
	if (!work) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	kora::UniqueFile in(kora::robust_fopen(szFile, "r"));
	if (!in) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	if (pWanted != nullptr) {
		PKLIBSZLIST list = work.release();
		PKLIBSZLIST joined = PslKLIBSzListOr(&list, pWanted, 0);
		work.reset(list);
		if (joined == nullptr) {
			KORA_LOG_ERR("PslKLIBSzListOr() failed!! koraerr=[0x%04X]", KLIBErrorGet());
			return -1;
		}
	}
	KLIBSZLIST *wanted = work->nItem > 0 ? work.get() : nullptr;
	kora::file::LineReader line;
	while (line.next(in.get())) {
		char *key = nullptr;
		char *value = nullptr;
		if (kora::file::is_comment(line.data()) || !split_pair(line.data(), szSep, &key, &value))
			continue;
		if (!take_pair(ppHash, wanted, key, value))
			break;
	}
	return (*ppHash)->nItem;
}
