// conf_code_page_get.cpp - the code page index of the appliance's language setting
// in /etc/korainfo.conf, for one code page kind.
#include "kora/file.h"
#include "kora/unicode.h"

#include "core/export.hpp"
#include "core/report.hpp"

namespace {

constexpr const char *kSettingsFile = "/etc/korainfo.conf";

// The media service keeps its own language setting.
const char *setting_key(int kind) {
	return kind == KLIB_CODEPAGE_KIND_MEDIASERVICE ? "codepage_mediaservice" : "codepage";
}

}  // namespace

extern "C" KORA_EXPORT int KORAConfCodePageGet(int iKind, KLIBCODEPAGE *pCodePage) {
	if (pCodePage == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	// Language codes are a few letters: a value of 8 bytes or more does not fit.
	char value[8] = "";
	if (KLIBFileGetKeyValue(kSettingsFile, setting_key(iKind), value, sizeof value, 0) <= 0)
		return -1;  // missing or unreadable: the settings reader recorded why
	int index = KLIBUnicodeCodepageValueParse(iKind, value);
	if (index < 0)
		return -1;
	*pCodePage = index;
	return 0;
}
