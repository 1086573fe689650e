// str_sep_pair.cpp - splits a settings line at its first "=" into a trimmed key and
// a trimmed value and pushes both onto a string list.
#include <cstring>

#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/str.h"
#include "str/str_copy.hpp"

extern "C" KORA_EXPORT int KLIBStrSepPair(const char *szLine, PKLIBSZLIST *ppList) {
	if (szLine == nullptr || ppList == nullptr || *ppList == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::HeapText copy = kora::copy_text(szLine);
	if (!copy) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	char *key = copy.get();
	char *equals = std::strchr(key, '=');
	// Both refusals come before any push, so a refused line adds nothing.
	if (equals == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	*equals = '\0';
	char *value = equals + 1;
	if (KLIBStrTrimSpace(key, nullptr) <= 0) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	KLIBStrTrimSpace(value, nullptr);  // cannot fail: a valid string trimmed in place
	if (KLIBSzListPush(ppList, key) < 0 || KLIBSzListPush(ppList, value) < 0)
		return -1;  // the push has set the code
	return 0;
}
