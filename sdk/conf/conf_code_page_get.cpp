// conf_code_page_get.cpp - the code page index of the appliance's language setting
// in /etc/korainfo.conf, for one code page kind.
#include "conf/conf_internal.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "kora/conf.h"
#include "unicode/unicode_internal.hpp"

namespace {

using kora::Status;

constexpr const char *kSettingsFile = "/etc/korainfo.conf";

// The media service keeps its own language setting.
const char *setting_key(int kind) {
	return kind == KLIB_CODEPAGE_KIND_MEDIASERVICE ? "codepage_mediaservice" : "codepage";
}

}  // namespace

namespace kora::conf {

Status code_page_get(int kind, KLIBCODEPAGE *code_page) noexcept {
	*code_page = -1;
	// Language codes are a few letters: a value of 8 bytes or more does not fit.
	char value[8] = "";
	int got = 0;
	Status st = file::get_key_value(kSettingsFile, setting_key(kind), value, sizeof value, 0, &got);
	if (!st.ok())
		return st;
	if (got == 0)
		return Status::Fail(KLIB_ERR_NOT_FOUND);
	return unicode::code_page_of(kind, value, code_page);
}

}  // namespace kora::conf

extern "C" KORA_EXPORT int KORAConfCodePageGet(int iKind, KLIBCODEPAGE *pCodePage) {
	if (pCodePage == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	KLIBCODEPAGE index = -1;
	if (Status st = kora::conf::code_page_get(iKind, &index); !st.ok())
		return KORA_FAIL(st);
	if (index < 0)
		return -1;  // a code no code page is known for: nothing to record
	*pCodePage = index;
	return 0;
}
