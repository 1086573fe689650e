// proc_file_read_unsigned.cpp - reads one unsigned decimal number from a small
// file (a pid file, a counter).
#include <cstdio>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "kora/proc.h"

extern "C" {

KORA_EXPORT int KLIBIFileReadUnsigned(const char *szPath) {
	if (szPath == nullptr)
		return -1;
	kora::UniqueFile file(kora::robust_fopen(szPath, "r"));
	if (!file)
		return -1;
	unsigned int value = 0;
	if (fscanf(file.get(), "%u\n", &value) != 1)
		value = 0;  // the file holds no number
	// Values above INT_MAX come back negative, as the contract says.
	return static_cast<int>(value);
}

}  // extern "C"
