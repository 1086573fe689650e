// file_set_line.cpp - KLIBFileSetLine: replaces or deletes exactly one line of a
// line-oriented settings file, the first (or last) line that a pattern names.
#include <fcntl.h>

#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"

namespace {

using kora::Status;
using kora::file::LineReader;
using kora::file::SafeRewrite;

// Copies the file into the rewrite, replacing line number `target` by `line` and
// an LF, or leaving it out when `line` is NULL.
Status copy_replacing(SafeRewrite &rw, long target, const char *line) {
	LineReader reader;
	long number = 0;
	Status st;
	while (st.ok() && reader.next(rw.in())) {
		if (++number != target) {
			st = rw.put(reader.data(), reader.size());
		} else if (line != nullptr) {
			st = rw.put(line);
			if (st.ok())
				st = rw.put("\n");
		}
	}
	return st.ok() ? reader.status(rw.in(), KLIB_ERR_READ, rw.path()) : st;
}

}  // namespace

namespace kora::file {

Status set_line(const char *path, const char *pattern, const char *line, int flags,
                bool *changed) {
	*changed = false;
	kora::UniqueFd fd;
	bool created = false;
	std::string first = line != nullptr ? std::string(line) + '\n' : std::string();
	if (Status st = kora::file::open_or_create(path, O_RDONLY, &first, fd, &created);
	    !st.ok() || created) {
		*changed = created;
		return st;
	}
	fd.close();
	SafeRewrite rw;
	if (Status st = rw.begin(path); !st.ok())
		return st;
	long target = 0;
	if (Status st = kora::file::find_target_line(rw.in(), path, pattern, flags, &target);
	    !st.ok() || target == 0)
		return st;  // the rewrite is abandoned: the file stays untouched
	rewind(rw.in());
	if (Status st = copy_replacing(rw, target, line); !st.ok())
		return st;
	*changed = true;
	return rw.commit();
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileSetLine(const char *szFile, const char *szPattern,
                                           const char *szLine, int flags) {
	if (szFile == nullptr || szPattern == nullptr || flags < 0 || kora::has_line_break(szLine))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	bool changed = false;
	Status st =
	    kora::guarded([&] { return kora::file::set_line(szFile, szPattern, szLine, flags, &changed); });
	if (!st.ok())
		return KORA_FAIL(st);
	if (!changed) {
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	}
	return 1;
}
