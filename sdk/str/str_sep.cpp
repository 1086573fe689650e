// str_sep.cpp - splits a text at every delimiter byte, keeping empty tokens, and
// pushes them onto a string list (colon-separated account records, comma lists).
#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/str.h"
#include "str/str_copy.hpp"

extern "C" KORA_EXPORT int KLIBStrSep(const char *szText, const char *szDelim,
                                      PKLIBSZLIST *ppList) {
	if (szText == nullptr || szDelim == nullptr || ppList == nullptr || *ppList == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::HeapText copy = kora::copy_text(szText);
	if (!copy) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	int pushed = 0;
	char *cursor = copy.get();
	// strsep gives one token more than there are delimiters: "" gives one empty token.
	while (char *token = strsep(&cursor, szDelim)) {
		if (KLIBSzListPush(ppList, token) < 0)
			return -1;  // the push has set the code
		++pushed;
	}
	return pushed;
}
