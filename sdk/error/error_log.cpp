// error_log.cpp - the two plain text log helpers: empty a log file, append a line.
// Each call opens, syncs and closes the file, so a line is on disk when it returns.
#include <unistd.h>

#include <cstdio>

#include "core/fd.hpp"
#include "core/report.hpp"

#include "core/export.hpp"

namespace {

// Flushes, syncs and closes: 0, or -1 when any of them failed.
int sync_and_close(kora::UniqueFile &file) {
	bool ok = fflush(file.get()) == 0;
	ok = fsync(fileno(file.get())) == 0 && ok;
	ok = file.close() == 0 && ok;
	return ok ? 0 : -1;
}

}  // namespace

extern "C" {

KORA_EXPORT int KLIBErrorLogClear(const char *szPath) {
	if (szPath == nullptr)
		return 0;
	kora::UniqueFile file(kora::robust_fopen(szPath, "w"));
	if (!file) {
		// A log that cannot be emptied is a failure, not a success.
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	return sync_and_close(file);
}

KORA_EXPORT int KLIBErrorLogSet(const char *szPath, const char *szText) {
	if (szPath == nullptr || szText == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::UniqueFile file(kora::robust_fopen(szPath, "a+"));
	if (!file) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	if (fputs(szText, file.get()) == EOF || fputs("\n", file.get()) == EOF) {
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		return -1;
	}
	if (sync_and_close(file) != 0) {
		// A line that never reached the disk is not appended.
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		return -1;
	}
	return 0;
}

}  // extern "C"
