// file_replace_sub_str.cpp - KLIBFileReplaceSubStr: replaces a text everywhere in a
// file (comments included) through the safe rewrite.
#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/safe_rewrite.hpp"
#include "kora/file.h"

namespace {

// Writes one line with every occurrence of old replaced, scanning on from the end
// of each replacement. 0 or the code; adds the replacements to `count`.
int replace_in_line(kora::file::SafeRewrite &rw, const char *line, size_t size,
                    const char *old_text, const char *new_text, int &count) {
	size_t old_len = std::strlen(old_text);
	const char *rest = line;
	const char *end = line + size;
	while (const void *hit = memmem(rest, static_cast<size_t>(end - rest), old_text, old_len)) {
		const char *at = static_cast<const char *>(hit);
		if (int code = rw.put(rest, static_cast<size_t>(at - rest)); code != 0)
			return code;
		if (int code = rw.put(new_text); code != 0)
			return code;
		++count;
		rest = at + old_len;
	}
	return rw.put(rest, static_cast<size_t>(end - rest));
}

int replace_sub_str(const char *path, const char *old_text, const char *new_text,
                    int &count) {
	kora::file::SafeRewrite rw;
	if (int code = rw.begin(path); code != 0)
		return code;
	kora::file::LineReader line;
	while (line.next(rw.in()))
		if (int code = replace_in_line(rw, line.data(), line.size(), old_text, new_text, count);
		    code != 0)
			return code;
	if (line.failed(rw.in()))
		return KLIB_ERR_READ;
	if (count == 0)
		return 0;  // nothing to do: the file stays untouched
	return rw.commit();
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileReplaceSubStr(const char *szFile, const char *szOld,
                                                 const char *szNew) {
	if (szFile == nullptr || szOld == nullptr || szNew == nullptr || szOld[0] == '\0' ||
	    kora::file::has_line_break(szOld) || kora::file::has_line_break(szNew)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int count = 0;
	if (int code = replace_sub_str(szFile, szOld, szNew, count); code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	if (count == 0) {
		KORA_SET_ERROR(KLIB_ERR_NOT_FOUND);
		return 0;
	}
	return count;
}
