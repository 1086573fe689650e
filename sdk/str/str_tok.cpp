// str_tok.cpp - splits a text into the non-empty tokens between delimiter bytes
// and pushes them onto a string list (the slave names of a bonding interface).
#include <cstring>

#include "core/export.hpp"
#include "kora/str.h"
#include "str/str_internal.hpp"

namespace {

// The next non-empty token of a strsep scan over *cursor: runs of delimiters and
// delimiters at either end give no token. NULL when none is left or an argument is
// NULL.
char *next_non_empty_token(char **cursor, const char *delim) noexcept {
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

namespace kora::str {

Status tokens(const char *text, const char *delim, PKLIBSZLIST *ppList, int *pushed) noexcept {
	*pushed = 0;
	if (ppList == nullptr || *ppList == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return push_tokens(text, delim, ppList, next_non_empty_token, pushed);
}

}  // namespace kora::str

extern "C" KORA_EXPORT int KLIBStrTok(const char *szText, const char *szDelim,
                                      PKLIBSZLIST *ppList) {
	if (szText == nullptr || szDelim == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int pushed = 0;
	kora::Status st = kora::str::tokens(szText, szDelim, ppList, &pushed);
	return st.ok() ? pushed : KORA_FAIL(st);
}
