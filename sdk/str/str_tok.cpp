// str_tok.cpp - splits a text into the non-empty tokens between delimiter bytes
// and pushes them onto a string list (the slave names of a bonding interface).
#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/str.h"
#include "str/str_copy.hpp"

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
	kora::HeapText copy = kora::copy_text(szText);
	if (!copy) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	int pushed = 0;
	char *cursor = copy.get();
	while (char *token = KLIBIStrSepNonEmpty(&cursor, szDelim)) {
		if (KLIBSzListPush(ppList, token) < 0)
			return -1;  // the push has set the code
		++pushed;
	}
	return pushed;
}
