// file_replace_sub_str.cpp - KLIBFileReplaceSubStr: replaces a text everywhere in a
// file (comments included) through the safe rewrite.
#include <cstring>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"

namespace {

using kora::Status;

// Writes one line with every occurrence of old replaced, scanning on from the end
// of each replacement; adds the replacements to *count.
Status replace_in_line(kora::file::SafeRewrite &rw, const char *line, size_t size,
                       const char *old_text, const char *new_text, int *count) {
	size_t old_len = std::strlen(old_text);
	const char *rest = line;
	const char *end = line + size;
	while (const void *hit = memmem(rest, static_cast<size_t>(end - rest), old_text, old_len)) {
		const char *at = static_cast<const char *>(hit);
		Status st = rw.put(rest, static_cast<size_t>(at - rest));
		if (st.ok())
			st = rw.put(new_text);
		if (!st.ok())
			return st;
		++*count;
		rest = at + old_len;
	}
	return rw.put(rest, static_cast<size_t>(end - rest));
}

}  // namespace

namespace kora::file {

Status replace_sub_str(const char *path, const char *old_text, const char *new_text, int *count) {
	kora::file::SafeRewrite rw;
	if (Status st = rw.begin(path); !st.ok())
		return st;
	kora::file::LineReader line;
	while (line.next(rw.in()))
		if (Status st = replace_in_line(rw, line.data(), line.size(), old_text, new_text, count);
		    !st.ok())
			return st;
	if (Status st = line.status(rw.in(), KLIB_ERR_READ, path); !st.ok())
		return st;
	if (*count == 0)
		return Status::Ok();  // nothing to do: the file stays untouched
	return rw.commit();
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileReplaceSubStr(const char *szFile, const char *szOld,
                                                 const char *szNew) {
	if (szFile == nullptr || szOld == nullptr || szNew == nullptr || szOld[0] == '\0' ||
	    kora::has_line_break(szOld) || kora::has_line_break(szNew))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int count = 0;
	if (Status st = kora::guarded([&] { return kora::file::replace_sub_str(szFile, szOld, szNew, &count); });
	    !st.ok())
		return KORA_FAIL(st);
	if (count == 0) {
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	}
	return count;
}
