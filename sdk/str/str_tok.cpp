// str_tok.cpp - splits a text into the non-empty tokens between delimiter bytes
// and pushes them onto a string list (the slave names of a bonding interface).
#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/str.h"
#include "str/str_split.hpp"

namespace {

// The next non-empty token of a strsep scan over *cursor; NULL when none is left
// or an argument is NULL (the library's KLIBIStrSepNonEmpty).
char *KLIBIStrSepNonEmpty(char **cursor, const char *delim) noexcept {
	if (cursor == nullptr || delim == nullptr)
		return nullptr;
	while (*cursor != nullptr) {
		char *token = strsep(cursor, delim);
		if (token != nullptr && *token != '\0')
			return token;
	}
	return nullptr;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBStrTok(const char *szText, const char *szDelim,
                                      PKLIBSZLIST *ppList) {
	if (szText == nullptr || szDelim == nullptr || ppList == nullptr || *ppList == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int code = 0;
	int pushed = kora::push_tokens(szText, szDelim, ppList, KLIBIStrSepNonEmpty, &code);
	if (pushed < 0 && code != 0)
		KORA_SET_ERROR(code);
	return pushed;
}
