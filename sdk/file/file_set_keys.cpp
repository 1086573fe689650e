// file_set_keys.cpp - KLIBFileSetKeys: sets and deletes many keys of a settings file
// in one safe rewrite, taking the changes from two caller's hashes.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/safe_rewrite.hpp"
#include "file/settings_text.hpp"
#include "kora/file.h"

namespace {

struct ListDeleter {
	void operator()(KLIBSZLIST *list) const noexcept { KLIBSzListFree(list); }
};

// The failure of one line's step: the code, logged with the line and the format.
int line_failed(int code, const char *line, const char *format) {
	KORA_LOG_ERR("KLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s", line,
	             format != nullptr ? format : kora::file::kDefaultLineFormat);
	return code;
}

// One line (KLIBILineKeyMoveHash2File): drops it when its key is to be deleted,
// replaces it when its key is to be set, copies it otherwise. Counts changed lines.
int move_line(kora::file::SafeRewrite &rw, const kora::file::LineReader &line,
              std::string &copy, PKLIBSZHASH pSet, PKLIBSZHASH pDelete, const char *format,
              int &changed) {
	copy.assign(line.data(), line.size());
	// Trimmed, a comment may be indented here; empty lines are copied too.
	if (!kora::file::trim_in_place(copy.data()))
		return line_failed(KLIB_ERR_BAD_PARAMETER, line.data(), format);
	if (copy[0] == '\0' || kora::file::is_comment(copy.c_str()))
		return rw.put(line.data(), line.size()) == 0
		           ? 0 : line_failed(KLIB_ERR_WRITE, line.data(), format);
	char *value = nullptr;
	char *key = kora::file::split_key_line(copy.data(), &value);
	kora::file::trim_in_place(key);
	if (pDelete != nullptr && SzKLIBSzHashGetValue(pDelete, key) != nullptr) {
		if (SzKLIBSzHashRemoveKey(pDelete, key) == nullptr) {
			KORA_LOG_ERR("SzKLIBSzHashRemoveKey() szKey=%s", key);
			return line_failed(KLIB_ERR_SYSTEM, line.data(), format);
		}
		++changed;
		return 0;
	}
	const char *new_value = SzKLIBSzHashGetValue(pSet, key);
	if (new_value == nullptr)
		return rw.put(line.data(), line.size()) == 0
		           ? 0 : line_failed(KLIB_ERR_WRITE, line.data(), format);
	if (int code = rw.put_pair(format, key, new_value); code != 0)
		return line_failed(code, line.data(), format);
	if (SzKLIBSzHashRemoveKey(pSet, key) == nullptr) {
		KORA_LOG_ERR("SzKLIBSzHashRemoveKey() szKey=%s", key);
		return line_failed(KLIB_ERR_SYSTEM, line.data(), format);
	}
	++changed;
	return 0;
}

// Adds a line for every key left in the set hash, in its slot order.
int add_remaining(kora::file::SafeRewrite &rw, const KLIBSZHASH *pSet, const char *format,
                  int &changed) {
	if (pSet->nItem == 0)
		return 0;
	PKLIBSZLIST raw = PslKLIBSzListAlloc(1024);
	if (raw == nullptr)
		return KLIB_ERR_OUT_OF_MEMORY;
	if (KLIBSzHashEnumKey(pSet, &raw) < 0) {
		KLIBSzListFree(raw);
		KORA_LOG_ERR("KLIBSzHashEnumKey() failed!");
		return KLIBErrorGet() != 0 ? KLIBErrorGet() : KLIB_ERR_OUT_OF_MEMORY;
	}
	std::unique_ptr<KLIBSZLIST, ListDeleter> keys(raw);
	for (int i = 0; i < keys->nItem; ++i) {
		const char *key = keys->rgszItem[i];
		if (key == nullptr || key[0] == '\0')
			continue;
		if (int code = rw.start_line(); code != 0)
			return code;
		if (int code = rw.put_pair(format, key, SzKLIBSzHashGetValue(pSet, key)); code != 0)
			return code;
		++changed;
	}
	return 0;
}

// True when a live key or value of the hash holds a line break.
bool hash_has_line_break(const KLIBSZHASH *hash) {
	for (int i = 0; i < hash->nSlot; ++i) {
		const KLIBSZHASHSLOT &slot = hash->rgSlot[i];
		if (slot.szKey != nullptr && (kora::file::has_line_break(slot.szKey) ||
		                              kora::file::has_line_break(slot.szValue)))
			return true;
	}
	return false;
}

int set_keys(const char *path, PKLIBSZHASH pSet, PKLIBSZHASH pDelete, const char *format,
             int &changed) {
	kora::file::SafeRewrite rw;
	int code = rw.begin(path);
	if (code == KLIB_ERR_OPEN && errno == ENOENT && rw.in() == nullptr)
		code = rw.begin_missing(path, getuid(), getgid(), 0644);  // as an empty file
	if (code != 0)
		return code;
	kora::file::LineReader line;
	std::string copy;
	while (rw.in() != nullptr && line.next(rw.in()))
		if (int failed = move_line(rw, line, copy, pSet, pDelete, format, changed); failed != 0)
			return failed;
	if (line.failed(rw.in()))
		return KLIB_ERR_WRITE;
	if (int failed = add_remaining(rw, pSet, format, changed); failed != 0)
		return failed;
	return rw.commit();
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileSetKeys(const char *szFile, PKLIBSZHASH pSet,
                                           PKLIBSZHASH pDelete, const char *szFormat) {
	if (szFile == nullptr || pSet == nullptr || hash_has_line_break(pSet) ||
	    (szFormat != nullptr && !kora::file::takes_two_texts(szFormat))) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int changed = 0;
	int code = kora::c_boundary(KLIB_ERR_OUT_OF_MEMORY, [&] {
		return set_keys(szFile, pSet, pDelete, szFormat, changed);
	});
	if (code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	return changed;
}
