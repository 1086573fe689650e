// proc_file_read_unsigned.cpp - reads one unsigned decimal number from a small
// file (a pid file, a counter).
#include <cstdio>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "proc/proc_internal.hpp"

namespace kora::proc {

Status read_unsigned(const char *path, int *value) noexcept {
	*value = -1;
	UniqueFile file(robust_fopen(path, "r"));
	if (!file)
		return Status::FromErrno(KLIB_ERR_OPEN);
	unsigned int number = 0;
	if (fscanf(file.get(), "%u\n", &number) != 1)
		number = 0;  // the file holds no number
	// Values above INT_MAX come back negative, as the contract says.
	*value = static_cast<int>(number);
	return Status::Ok();
}

}  // namespace kora::proc

extern "C" {

// Sets no error code: -1 for a NULL path or a file that cannot be opened.
KORA_EXPORT int KLIBIFileReadUnsigned(const char *szPath) {
	if (szPath == nullptr)
		return -1;
	int value = -1;
	(void)kora::proc::read_unsigned(szPath, &value);
	return value;
}

}  // extern "C"
