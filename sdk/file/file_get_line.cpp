// file_get_line.cpp - KLIBFileGetLine: the first (or last) line of a file that
// matches a pattern, untrimmed, into a caller's buffer.
#include <cstring>

#include "core/export.hpp"
#include "file/file_internal.hpp"

namespace kora::file {

namespace {

// The matching line's length + 1 in *result (0: none), copied when it fits.
Status read_line(const char *path, const char *pattern, char *buf, int size, int flags,
                 size_t *result) {
	kora::UniqueFile in;
	if (Status st = kora::file::open_for_reading(path, in); !st.ok())
		return st;
	kora::file::LineReader line;
	while (line.next(in.get())) {
		bool matched = false;
		if (!kora::file::match_line(line.data(), pattern, flags, &matched).ok() || !matched)
			continue;  // a line that cannot be upper-cased does not match
		std::memset(buf, 0, static_cast<size_t>(size));
		size_t len = line.size() - (line.ends_with_lf() ? 1 : 0);
		*result = len + 1;
		if (*result <= static_cast<size_t>(size))
			std::memcpy(buf, line.data(), len);
		if ((flags & OP_FIND_LAST) == 0)
			return Status::Ok();
	}
	return line.status(in.get(), KLIB_ERR_READ, path);
}

}  // namespace

Status get_line(const char *path, const char *pattern, char *buf, int size, int flags,
                int *result) noexcept {
	size_t length = 0;
	if (Status st = read_line(path, pattern, buf, size, flags, &length); !st.ok())
		return st;
	if (length > static_cast<size_t>(size))
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	*result = static_cast<int>(length);
	return Status::Ok();
}

}  // namespace kora::file

using kora::Status;

extern "C" KORA_EXPORT int KLIBFileGetLine(const char *szFile, const char *szPattern,
                                           char *szBuf, int cbBuf, int flags) {
	if (szFile == nullptr || szPattern == nullptr || szBuf == nullptr || cbBuf <= 0 ||
	    flags < 0)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int result = 0;
	if (Status st = kora::file::get_line(szFile, szPattern, szBuf, cbBuf, flags, &result);
	    !st.ok())
		return KORA_FAIL(st);
	if (result == 0) {
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	}
	return result;
}
