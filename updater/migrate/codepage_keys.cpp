// codepage_keys.cpp - pre-flash step: the code-page keys of /etc/korainfo.conf hold
// three-letter language codes instead of code-page numbers, and codepage_apple goes.
// A key that already holds one of the codes keeps it, so the step can run again
// (after a rolled-back update) without changing anything.
#include <cstdlib>
#include <cstring>

#include "kora/file.h"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

struct CodePage {
	long number;
	const char *code;
};

// The code pages that have a language of their own; every other value is "enu".
constexpr CodePage kCodePages[] = {
	{936, "chs"}, {950, "cht"}, {949, "krn"}, {932, "jpn"},
	{866, "rus"}, {852, "plk"}, {1254, "trk"},
};
constexpr const char *kDefaultCode = "enu";
constexpr const char *kUnreadableValue = "850";  // absent, too long or unreadable

const char *code_of(long number) {
	for (const CodePage &cp : kCodePages)
		if (cp.number == number)
			return cp.code;
	return kDefaultCode;
}

bool is_language_code(const char *value) {
	if (strcmp(value, kDefaultCode) == 0)
		return true;
	for (const CodePage &cp : kCodePages)
		if (strcmp(value, cp.code) == 0)
			return true;
	return false;
}

}  // namespace

int UpdateCodepageKey(const char *szKey) {
	char szValue[8] = "";
	if (KLIBFileGetKeyValue(SZF_KORA_INFO, szKey, szValue, sizeof(szValue), 0) <= 0)
		strcpy(szValue, kUnreadableValue);
	if (is_language_code(szValue))
		return 0;  // converted before
	const char *code = code_of(strtol(szValue, nullptr, 10));
	int ret = KORAINFOSetKeyValue(szKey, code);
	if (ret < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to set key [%s] to value [%s]", szKey, code);
	return ret;
}

int UpdateCodepageKeys(void) {
	(void)UpdateCodepageKey("codepage");
	(void)UpdateCodepageKey("codepage_mediaservice");
	(void)KLIBFileRemoveKey(SZF_KORA_INFO, "codepage_apple");
	return 0;
}
