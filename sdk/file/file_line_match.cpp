// file_line_match.cpp - KLIBFileLineMatch: does a pattern occur in a line, at its
// start, at its end or anywhere, with or without regard to case? The test of the
// line reader and the line writers.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/export.hpp"
#include "core/report.hpp"
#include "file/settings_text.hpp"
#include "kora/file.h"
#include "kora/unicode.h"

namespace {

struct FreeDeleter {
	void operator()(char *p) const noexcept { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// The UTF-8 upper-cased copy of `text`, or null when it cannot be made. The size
// is measured first (upper-casing can lengthen text: "ß" becomes "SS"), and a
// result that would fill the buffer is refused as too long.
Text upper_copy(const char *text) {
	int need = KLIBUnicodeUTF8StrUpper(text, nullptr, 0);
	if (need < 0)
		return nullptr;
	size_t size = static_cast<size_t>(need) + 1;
	Text copy(static_cast<char *>(std::malloc(size)));
	if (!copy) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return nullptr;
	}
	int got = KLIBUnicodeUTF8StrUpper(text, copy.get(), static_cast<int>(size));
	if (got < 0 || static_cast<size_t>(got) >= size)
		return nullptr;
	return copy;
}

bool pattern_matches(const char *line, const char *pattern, int flags) {
	size_t plen = std::strlen(pattern);
	if (flags & OP_MATCH_HEAD)
		return std::strncmp(line, pattern, plen) == 0;
	if (flags & OP_MATCH_TAIL) {
		const char *lf = std::strchr(line, '\n');
		size_t tlen = lf != nullptr ? static_cast<size_t>(lf - line) : std::strlen(line);
		return plen <= tlen && std::memcmp(line + tlen - plen, pattern, plen) == 0;
	}
	return std::strstr(line, pattern) != nullptr;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileLineMatch(const char *szLine, const char *szPattern,
                                             int flags) {
	if (szLine == nullptr || szPattern == nullptr || flags < 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return 0;
	}
	if (kora::file::is_comment(szLine))
		return 0;
	if ((flags & OP_MATCH_NOCASE) == 0)
		return pattern_matches(szLine, szPattern, flags) ? 1 : 0;
	Text line = upper_copy(szLine);
	Text pattern = line ? upper_copy(szPattern) : nullptr;
	if (!line || !pattern)
		return 0;
	return pattern_matches(line.get(), pattern.get(), flags) ? 1 : 0;
}
