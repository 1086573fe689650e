// file_remove_key.cpp - KLIBFileRemoveKey: drops every key line of a key from a
// settings file through the safe rewrite.
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/safe_rewrite.hpp"
#include "file/settings_text.hpp"
#include "kora/file.h"

namespace {

// 0 with `removed` lines dropped (the file is rewritten only when some were), or
// the code.
int remove_key(const char *path, const char *key, int &removed) {
	kora::file::SafeRewrite rw;
	if (int code = rw.begin(path); code != 0)
		return code;
	kora::file::LineReader line;
	std::string copy;
	size_t key_len = std::strlen(key);
	while (line.next(rw.in())) {
		if (kora::file::may_hold_key(line.data(), line.size(), key, key_len)) {
			copy.assign(line.data(), line.size());
			if (kora::file::key_line_matches(copy.data(), key)) {
				++removed;
				continue;
			}
		}
		if (int code = rw.put(line.data(), line.size()); code != 0)
			return code;
	}
	if (line.failed(rw.in()))
		return KLIB_ERR_WRITE;
	if (removed == 0)
		return 0;  // nothing to do: the temporary file goes, the file stays untouched
	return rw.commit();
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileRemoveKey(const char *szFile, const char *szKey) {
	if (szFile == nullptr || szKey == nullptr || kora::file::has_line_break(szKey)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int removed = 0;
	int code = kora::c_boundary(KLIB_ERR_OUT_OF_MEMORY,
	                            [&] { return remove_key(szFile, szKey, removed); });
	if (code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	if (removed == 0) {
		KORA_SET_ERROR(KLIB_ERR_NOT_FOUND);
		return 0;
	}
	return removed;
}
