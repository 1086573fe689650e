// file_add_line.cpp - KLIBFileAddLine: inserts one line into a line-oriented
// settings file (/etc/group, /etc/crontab, rsyncd.conf ...) before or after the
// line a pattern names, first in the file, or appended at its end in place.
#include <fcntl.h>

#include <cerrno>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"

namespace {

using kora::Status;
using kora::file::LineReader;
using kora::file::SafeRewrite;

// Copies the file into the rewrite, writing `line` and an LF just before line
// number `target` (numbered from 1), or at the end when the file has fewer lines.
Status copy_inserting(SafeRewrite &rw, long target, const char *line) {
	LineReader reader;
	long number = 0;
	bool inserted = false;
	Status st;
	while (st.ok() && reader.next(rw.in())) {
		if (++number == target) {
			st = rw.put(line);
			if (st.ok())
				st = rw.put("\n");
			inserted = true;
		}
		if (st.ok())
			st = rw.put(reader.data(), reader.size());
	}
	if (st.ok())
		st = reader.status(rw.in(), KLIB_ERR_READ, rw.path());
	if (st.ok() && !inserted) {
		st = rw.start_line();
		if (st.ok())
			st = rw.put(line);
		if (st.ok())
			st = rw.put("\n");
	}
	return st;
}

// The rewrite path: finds the target line and inserts before (or after) it.
// *added is false when the pattern matches no line (the file stays untouched).
Status insert_line(const char *path, const char *pattern, const char *line, int flags,
                   bool *added) {
	SafeRewrite rw;
	if (Status st = rw.begin(path, "r+"); !st.ok())
		return st;
	long target = 1;  // without a pattern the line goes first
	if (pattern != nullptr) {
		long found = 0;
		if (Status st = kora::file::find_target_line(rw.in(), path, pattern, flags, &found);
		    !st.ok() || found == 0)
			return st;  // the rewrite is abandoned: the file stays untouched
		target = (flags & OP_FIND_PREFIX) != 0 ? found + 1 : found;
		rewind(rw.in());
	}
	if (Status st = copy_inserting(rw, target, line); !st.ok())
		return st;
	*added = true;
	return rw.commit();
}

// The append path: the line at the end of the file, in place, after an LF when the
// last line lacks one; a missing file is created holding the line.
Status append_line(const char *path, const char *line) {
	std::string text = std::string(line) + '\n';
	for (int round = 0; round < 2; ++round) {
		kora::file::Appender file;
		Status st = file.open(path);
		if (st.code() == KLIB_ERR_OPEN && st.sys_errno() == ENOENT) {
			bool created = false;
			st = kora::file::create_with_text(path, text, &created);
			if (!st.ok() || created)
				return st;
			continue;  // created by another process meanwhile: append to it
		}
		bool open_line = false;
		if (st.ok())
			st = file.ends_inside_a_line(&open_line);
		if (!st.ok())
			return st;
		return file.append(open_line ? '\n' + text : text);
	}
	return Status::Fail(KLIB_ERR_OPEN, ENOENT);
}

}  // namespace

namespace kora::file {

Status add_line(const char *path, const char *pattern, const char *line, int flags,
                bool *added) {
	*added = false;
	if (pattern == nullptr && (flags & OP_FIND_PREFIX) != 0) {
		*added = true;
		return append_line(path, line);
	}
	kora::UniqueFd fd;
	bool created = false;
	std::string text = std::string(line) + '\n';
	if (Status st = kora::file::open_or_create(path, O_RDWR, &text, fd, &created);
	    !st.ok() || created) {
		*added = created;
		return st;
	}
	fd.close();
	return insert_line(path, pattern, line, flags, added);
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileAddLine(const char *szFile, const char *szPattern,
                                           const char *szLine, int flags) {
	if (szFile == nullptr || szLine == nullptr || flags < 0 || kora::has_line_break(szLine))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	bool added = false;
	Status st = kora::guarded([&] { return kora::file::add_line(szFile, szPattern, szLine, flags, &added); });
	if (!st.ok())
		return KORA_FAIL(st);
	if (!added) {
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	}
	return 1;
}
