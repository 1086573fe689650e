// file_add_line.cpp - KLIBFileAddLine: inserts one line into a line-oriented
// settings file (/etc/group, /etc/crontab, rsyncd.conf ...) before or after the
// line a pattern names, first in the file, or appended at its end in place.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/lines_internal.hpp"

namespace {

using kora::file::LineReader;
using kora::file::SafeRewrite;

// The text that appends `line` to the open file: an LF first when the file has text
// whose last line lacks one, so the line starts a line of its own; an empty file
// gets just the line. 0, or -1 with 0x0A00.
int appended_text(int fd, const char *line, std::string &text) {
	char last = '\n';
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0 || (size > 0 && pread(fd, &last, 1, size - 1) != 1)) {
		KORA_SET_ERROR(KLIB_ERR_READ);
		return -1;
	}
	if (last != '\n')
		text += '\n';
	text += line;
	text += '\n';
	return 0;
}

// Copies the file into the rewrite, writing `line` and an LF just before line
// number `target` (numbered from 1), or at the end when the file has fewer lines.
// 0, or -1 with 0x0A00 or 0x0B00.
int copy_inserting(SafeRewrite &rw, long target, const char *line) {
	LineReader reader;
	long number = 0;
	bool inserted = false;
	int code = 0;
	while (code == 0 && reader.next(rw.in())) {
		if (++number == target) {
			code = rw.put(line) != 0 || rw.put("\n") != 0 ? KLIB_ERR_WRITE : 0;
			inserted = true;
		}
		if (code == 0)
			code = rw.put(reader.data(), reader.size());
	}
	if (code == 0 && reader.failed(rw.in()))
		code = KLIB_ERR_READ;
	if (code == 0 && !inserted)
		code = rw.start_line() != 0 || rw.put(line) != 0 || rw.put("\n") != 0 ? KLIB_ERR_WRITE : 0;
	if (code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	return 0;
}

// The rewrite path: finds the target line and inserts before it. 1, 0 (0x2000), -1.
int insert_line(const char *path, const char *pattern, const char *line, int flags) {
	SafeRewrite rw;
	if (int code = rw.begin(path, "r+"); code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	long target = 1;  // without a pattern the line goes first
	if (pattern != nullptr) {
		long found = kora::file_lines::find_target_line(rw.in(), pattern, flags);
		if (found < 0)
			return -1;
		if (found == 0) {
			KORA_SET_ERROR(KLIB_ERR_NOT_FOUND);
			return 0;  // the rewrite is abandoned: the file stays untouched
		}
		target = (flags & OP_FIND_PREFIX) != 0 ? found + 1 : found;
		rewind(rw.in());
	}
	if (copy_inserting(rw, target, line) != 0)
		return -1;
	if (int code = rw.commit(); code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	return 1;
}

int add_line(const char *path, const char *pattern, const char *line, int flags) {
	kora::UniqueFd fd;
	int opened = kora::file_lines::open_or_create(path, O_RDWR, std::string(line) + '\n', fd);
	if (opened != 0)
		return opened;  // created with the line (1), or failed (-1)
	if (pattern == nullptr && (flags & OP_FIND_PREFIX) != 0) {
		std::string text;
		if (appended_text(fd.get(), line, text) != 0)
			return -1;
		return kora::file_lines::append_and_close(std::move(fd), text) == 0 ? 1 : -1;
	}
	fd.close();
	return insert_line(path, pattern, line, flags);
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileAddLine(const char *szFile, const char *szPattern,
                                           const char *szLine, int flags) {
	if (szFile == nullptr || szLine == nullptr || flags < 0 ||
	    kora::file::has_line_break(szLine)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::c_boundary(-1, [&] { return add_line(szFile, szPattern, szLine, flags); });
}
