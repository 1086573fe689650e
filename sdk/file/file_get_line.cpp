// file_get_line.cpp - KLIBFileGetLine: the first (or last) line of a file that
// matches a pattern, untrimmed, into a caller's buffer.
#include <cstring>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/report.hpp"
#include "file/safe_rewrite.hpp"
#include "kora/file.h"

extern "C" KORA_EXPORT int KLIBFileGetLine(const char *szFile, const char *szPattern,
                                           char *szBuf, int cbBuf, int flags) {
	if (szFile == nullptr || szPattern == nullptr || szBuf == nullptr || cbBuf <= 0 ||
	    flags < 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::UniqueFile in(kora::robust_fopen(szFile, "r"));
	if (!in) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	size_t result = 0;
	kora::file::LineReader line;
	while (line.next(in.get())) {
		if (!KLIBFileLineMatch(line.data(), szPattern, flags))
			continue;
		std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
		size_t len = line.size() - (line.ends_with_lf() ? 1 : 0);
		result = len + 1;
		if (result <= static_cast<size_t>(cbBuf))
			std::memcpy(szBuf, line.data(), len);
		if ((flags & OP_FIND_LAST) == 0)
			break;
	}
	if (result > static_cast<size_t>(cbBuf)) {
		KORA_SET_ERROR(KLIB_ERR_BUFFER_TOO_SMALL);
		return -1;
	}
	if (result == 0) {
		KORA_SET_ERROR(KLIB_ERR_NOT_FOUND);
		return 0;
	}
	return static_cast<int>(result);
}
