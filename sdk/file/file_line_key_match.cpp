// file_line_key_match.cpp - KLIBFileLineKeyMatch: is a line a key line of a key?
// The test every key reader and key writer applies to each line.
#include <cstdlib>
#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "file/settings_text.hpp"
#include "kora/file.h"

extern "C" KORA_EXPORT int KLIBFileLineKeyMatch(const char *szLine, const char *szKey) {
	if (szLine == nullptr || szKey == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return 0;
	}
	// The scan cuts the line at its "=": work on a copy so the caller's line stays.
	char *copy = strdup(szLine);
	if (copy == nullptr)
		return 0;
	int match = kora::file::key_line_matches(copy, szKey);
	std::free(copy);
	return match;
}
