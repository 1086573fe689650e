// unicode_codepage_value_parse.cpp - the appliance's language setting (a short
// code such as "enu") to the code page index of each kind: Windows, OEM, Macintosh.
#include <strings.h>

#include "core/export.hpp"
#include "core/status.hpp"
#include "kora/unicode.h"
#include "unicode/unicode_internal.hpp"

namespace {

struct LanguageCodePages {
	const char *code;      // the language setting's value
	KLIBCODEPAGE windows;  // kinds 1 and 4
	KLIBCODEPAGE oem;      // kind 2
	KLIBCODEPAGE mac;      // kind 3: the Windows index + 16, except for "utf8"
};

// Matched ignoring case, in this order.
constexpr LanguageCodePages kLanguages[] = {
	{"utf8", 0, 0, 0},    {"enu", 15, 2, 31},   {"fre", 15, 4, 31},   {"ger", 15, 4, 31},
	{"ita", 15, 4, 31},   {"spn", 15, 4, 31},   {"cht", 12, 12, 28},  {"chs", 10, 10, 26},
	{"jpn", 9, 9, 25},    {"krn", 11, 11, 27},  {"ptb", 15, 4, 31},   {"rus", 14, 8, 30},
	{"dan", 15, 4, 31},   {"nor", 15, 4, 31},   {"sve", 15, 4, 31},   {"nld", 15, 4, 31},
	{"plk", 13, 5, 29},   {"ptg", 15, 4, 31},   {"hun", 13, 5, 29},   {"trk", 17, 6, 33},
	{"csy", 13, 5, 29},
};

}  // namespace

namespace kora::unicode {

Status code_page_of(int kind, const char *code, KLIBCODEPAGE *index) noexcept {
	*index = -1;
	if (code == nullptr) {
		KORA_LOG_ERR("Bad parameter (%d).", kind);
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	for (const LanguageCodePages &row : kLanguages) {
		if (strcasecmp(row.code, code) != 0)
			continue;
		switch (kind) {
		case KLIB_CODEPAGE_KIND_WINDOWS:
		case KLIB_CODEPAGE_KIND_MEDIASERVICE:
			*index = row.windows;
			return Status::Ok();
		case KLIB_CODEPAGE_KIND_OEM:
			*index = row.oem;
			return Status::Ok();
		case KLIB_CODEPAGE_KIND_MAC:
			*index = row.mac;
			return Status::Ok();
		default:
			KORA_LOG_ERR("Bad parameter (%d).", kind);
			return Status::Fail(KLIB_ERR_BAD_PARAMETER);
		}
	}
	return Status::Ok();  // not a known code: -1, and no failure to record
}

}  // namespace kora::unicode

extern "C" KORA_EXPORT int KLIBUnicodeCodepageValueParse(int iKind, const char *szCode) {
	KLIBCODEPAGE index = -1;
	if (kora::Status st = kora::unicode::code_page_of(iKind, szCode, &index); !st.ok())
		return KORA_FAIL(st);
	return index;
}
