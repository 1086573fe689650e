// file_set_line.cpp - KLIBFileSetLine: replaces or deletes exactly one line of a
// line-oriented settings file, the first (or last) line that a pattern names.
#include <fcntl.h>

#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/lines_internal.hpp"

namespace {

using kora::file::LineReader;
using kora::file::SafeRewrite;

// Copies the file into the rewrite, replacing line number `target` by `line` and
// an LF, or leaving it out when `line` is NULL. 0, or -1 with 0x0A00 or 0x0B00.
int copy_replacing(SafeRewrite &rw, long target, const char *line) {
	LineReader reader;
	long number = 0;
	int code = 0;
	while (code == 0 && reader.next(rw.in())) {
		if (++number != target)
			code = rw.put(reader.data(), reader.size());
		else if (line != nullptr)
			code = rw.put(line) != 0 || rw.put("\n") != 0 ? KLIB_ERR_WRITE : 0;
	}
	if (code == 0 && reader.failed(rw.in()))
		code = KLIB_ERR_READ;
	if (code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	return 0;
}

int set_line(const char *path, const char *pattern, const char *line, int flags) {
	kora::UniqueFd fd;
	std::string first = line != nullptr ? std::string(line) + '\n' : std::string();
	int opened = kora::file_lines::open_or_create(path, O_RDONLY, first, fd);
	if (opened != 0)
		return opened;  // created with the line (1), or failed (-1)
	fd.close();
	SafeRewrite rw;
	if (int code = rw.begin(path); code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	long target = kora::file_lines::find_target_line(rw.in(), pattern, flags);
	if (target < 0)
		return -1;
	if (target == 0) {
		KORA_SET_ERROR(KLIB_ERR_NOT_FOUND);
		return 0;  // the rewrite is abandoned: the file stays untouched
	}
	rewind(rw.in());
	if (copy_replacing(rw, target, line) != 0)
		return -1;
	if (int code = rw.commit(); code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	return 1;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileSetLine(const char *szFile, const char *szPattern,
                                           const char *szLine, int flags) {
	if (szFile == nullptr || szPattern == nullptr || flags < 0 ||
	    kora::file::has_line_break(szLine)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::c_boundary(-1, [&] { return set_line(szFile, szPattern, szLine, flags); });
}
