// str_sep.cpp - splits a text at every delimiter byte, keeping empty tokens, and
// pushes them onto a string list (colon-separated account records, comma lists).
#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/str.h"
#include "str/str_split.hpp"

// strsep gives one token more than there are delimiters: "" gives one empty token.
extern "C" KORA_EXPORT int KLIBStrSep(const char *szText, const char *szDelim,
                                      PKLIBSZLIST *ppList) {
	if (szText == nullptr || szDelim == nullptr || ppList == nullptr || *ppList == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int code = 0;
	int pushed = kora::push_tokens(szText, szDelim, ppList, strsep, &code);
	if (pushed < 0 && code != 0)
		KORA_SET_ERROR(code);
	return pushed;
}
