// unicode_open_collator.cpp - the process's one collator for the case-insensitive
// comparison, opened on first use and kept open for the life of the process
// (opening loads ICU data files).
#include <unicode/ucol.h>

#include "kora/unicode.h"

#include "core/export.hpp"
#include "core/report.hpp"

namespace {

// Never closed: the comparison and the sort keys use it until the process ends.
UCollator *process_collator = nullptr;

}  // namespace

extern "C" KORA_EXPORT UCollator *KLIBUnicodeOpenCollator(void) {
	if (process_collator != nullptr)
		return process_collator;
	const char *locale = nullptr;
	if (KLIBUnicodeGetLocale(nullptr, &locale) != 1)
		return nullptr;
	UErrorCode status = U_ZERO_ERROR;
	UCollator *collator = ucol_open(locale, &status);
	if (collator == nullptr || U_FAILURE(status)) {
		if (collator != nullptr)
			ucol_close(collator);
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return nullptr;  // the slot stays empty: the next call tries again
	}
	process_collator = collator;
	return process_collator;
}
