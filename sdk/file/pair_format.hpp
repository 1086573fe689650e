// pair_format.hpp - the line-format rule shared by the key writers, the section
// writers and the hash writer (KLIBSzHashHash2File).
//
// A line format is a printf format that receives a key and then a value, both as
// text. It is a valid pair format when it holds "%s", later "=", later "%s" again
// and later a newline, in that order; NULL (the default "%s=%s\n") counts as valid.
// Defined inline so that the hash writer can use it without linking this area.
#pragma once

#include <cstring>

// 1 when szFormat is NULL or a valid pair format, else 0.
inline int KLIBIFileIsPairFormat(const char *szFormat) noexcept {
	if (szFormat == nullptr)
		return 1;
	const char *p = std::strstr(szFormat, "%s");
	if (p == nullptr)
		return 0;
	p = std::strchr(p + 2, '=');
	if (p == nullptr)
		return 0;
	p = std::strstr(p + 1, "%s");
	if (p == nullptr)
		return 0;
	return std::strchr(p + 2, '\n') != nullptr ? 1 : 0;
}
