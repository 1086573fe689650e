// hash_file_hash2file.cpp - writing a string hash out as a settings section: the
// "[name]" header and one formatted line per pair, in slot order.
#include <cstdio>

#include "core/export.hpp"
#include "core/report.hpp"
#include "file/pair_format.hpp"
#include "hash/hash_block.hpp"

namespace {

// The line format goes to fprintf with exactly a key and a value, so it may hold no
// conversion but two "%s" (with optional flags, width and precision) and "%%": any
// other conversion would read arguments that are not there.
bool takes_two_strings(const char *format) noexcept {
	int strings = 0;
	for (const char *p = format; *p != '\0'; ++p) {
		if (*p != '%')
			continue;
		++p;
		if (*p == '%')
			continue;
		while (*p == '-' || *p == '.' || (*p >= '0' && *p <= '9'))
			++p;
		if (*p != 's')
			return false;
		++strings;
	}
	return strings == 2;
}

int write_pair(FILE *fp, const char *format, const char *key, const char *value) noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	return std::fprintf(fp, format, key, value);  // checked by takes_two_strings
#pragma GCC diagnostic pop
}

}  // namespace

extern "C" KORA_EXPORT int KLIBSzHashHash2File(FILE *fp, const char *szSection,
                                               const KLIBSZHASH *pHash, const char *szFormat) {
	const char *format = szFormat != nullptr ? szFormat : "%s=%s\n";
	if (fp == nullptr || !KLIBIFileIsPairFormat(szFormat) || !takes_two_strings(format)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	if (szSection != nullptr && std::fprintf(fp, "[%s]\n", szSection) < 0) {
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		return -1;
	}
	if (pHash != nullptr) {
		for (int i = 0; i < pHash->nSlot; ++i) {
			const KLIBSZHASHSLOT &slot = pHash->rgSlot[i];
			if (slot.szKey != nullptr && write_pair(fp, format, slot.szKey, slot.szValue) < 0) {
				KORA_SET_ERROR(KLIB_ERR_WRITE);
				return -1;
			}
		}
	}
	// A buffered stream reports a full disk only when it writes out: flush here so
	// the failure is this call's result, not a silent loss.
	if (std::fflush(fp) != 0) {
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		return -1;
	}
	return 0;
}
