// unicode_get_locale.cpp - the library locale: one process-wide locale name for
// upper-casing and for the collator, validated once against the supported names.
#include <cstring>

#include "kora/unicode.h"

#include "core/export.hpp"
#include "core/report.hpp"

namespace {

// The library locale: the root locale in this system.
constexpr const char *kLibraryLocale = "";

// The locale names the appliance's ICU data serves, in the order they are tried.
constexpr const char *kSupportedLocales[] = {
	"", "de_DE", "en_US", "es_ES", "fr_FR", "it_IT",
	"ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};

bool locale_validated = false;

}  // namespace

extern "C" KORA_EXPORT int KLIBUnicodeGetLocale(void *pContext, const char **ppszLocale) {
	if (ppszLocale == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	*ppszLocale = kLibraryLocale;
	if (locale_validated && pContext == nullptr)
		return 1;
	for (const char *name : kSupportedLocales) {
		if (strcmp(kLibraryLocale, name) == 0) {
			locale_validated = true;
			return 1;
		}
	}
	KORA_SET_ERROR(KLIB_ERR_NOT_FOUND);
	return -1;
}
