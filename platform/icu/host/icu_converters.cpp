// icu_converters.cpp (host) - stand-in for the appliance's ICU data package: maps
// each code-page converter name of the library to the stock ICU converter of the
// same code page (docs/unicode.md explains each choice). The one table of the
// mapping; names not in it ("UTF-8", "UTF-16") pass through unchanged.
#include <cstring>

#include "platform/icu_converters.h"

namespace {

struct ConverterName {
	const char *library;  // the name in the appliance's ICU data
	const char *stock;    // ICU's canonical converter name of the same code page
};

constexpr ConverterName kConverterNames[] = {
	// DOS (OEM) code pages.
	{"kora_win_english", "ibm-437_P100-1995"},    // 437 OEM United States
	{"kora_win_greek", "ibm-737_P100-1997"},      // 737 OEM Greek
	{"kora_win_westeuro", "ibm-850_P100-1995"},   // 850 OEM Multilingual Latin 1
	{"kora_win_latin2", "ibm-852_P100-1995"},     // 852 OEM Latin 2
	{"kora_win_turkish", "ibm-857_P100-1995"},    // 857 OEM Turkish
	{"kora_win_icelandic", "ibm-861_P100-1995"},  // 861 OEM Icelandic
	{"kora_win_cyrillic", "ibm-866_P100-1995"},   // 866 OEM Russian
	// Windows CJK code pages (the same page serves as ANSI and OEM page).
	{"kora_win_japanese", "ibm-943_P15A-2003"},  // 932 Shift_JIS (windows-31j)
	{"kora_win_chinsimp", "windows-936-2000"},   // 936 GBK
	{"kora_win_korean", "windows-949-2000"},     // 949 Unified Hangul Code
	{"kora_win_chintrad", "windows-950-2000"},   // 950 Big5
	// Windows (ANSI) code pages.
	{"kora_win_easteuro_1250", "ibm-5346_P100-1998"},  // windows-1250
	{"kora_win_cyrillic_1251", "ibm-5347_P100-1998"},  // windows-1251
	{"kora_win_westeuro_1252", "ibm-5348_P100-1997"},  // windows-1252
	{"kora_win_greek_1253", "ibm-5349_P100-1998"},     // windows-1253
	{"kora_win_turkish_1254", "ibm-5350_P100-1998"},   // windows-1254
	// Macintosh code pages ICU has.
	{"kora_mac_eng_euro", "macos-0_2-10.2"},   // Mac Roman (with the euro sign)
	{"kora_mac_greek", "macos-6_2-10.4"},      // Mac Greek
	{"kora_mac_turkish", "macos-35-10.2"},     // Mac Turkish
	{"kora_mac_cyrillic", "macos-7_3-10.2"},   // Mac Cyrillic
	// Mac CJK pages: stock ICU has no table; the Windows page of the language.
	{"kora_mac_japanese", "ibm-943_P15A-2003"},  // as 932
	{"kora_mac_chinsimp", "windows-936-2000"},   // as 936
	{"kora_mac_korean", "windows-949-2000"},     // as 949
	{"kora_mac_chintrad", "windows-950-2000"},   // as 950
};

}  // namespace

extern "C" const char *KORAPlatformIcuConverterName(const char *szLibraryName) {
	if (szLibraryName == nullptr)
		return nullptr;
	for (const ConverterName &row : kConverterNames) {
		if (strcmp(row.library, szLibraryName) == 0)
			return row.stock;
	}
	return szLibraryName;
}
