// file_get_temp_name.cpp - KLIBFileGetTempName (unique names from the process id and
// a process-wide counter) and KLIBFileUnlink.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/export.hpp"
#include "kora/file.h"

namespace {

std::atomic<int> g_temp_counter{0};

}  // namespace

extern "C" KORA_EXPORT int KLIBFileGetTempName(const char *szPrefix, char *szBuf, int cbBuf) {
	if (szPrefix == nullptr || szBuf == nullptr || cbBuf < 0)
		return -1;
	char suffix[32];
	std::snprintf(suffix, sizeof suffix, "%d-%d", static_cast<int>(getpid()),
	              g_temp_counter.fetch_add(1));
	std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
	size_t prefix_len = std::strlen(szPrefix);
	size_t suffix_len = std::strlen(suffix);
	if (prefix_len + suffix_len + 1 > static_cast<size_t>(cbBuf))
		return -1;
	std::memcpy(szBuf, szPrefix, prefix_len);
	std::memcpy(szBuf + prefix_len, suffix, suffix_len + 1);
	return 0;
}

extern "C" KORA_EXPORT int KLIBFileUnlink(const char *szPath) {
	if (szPath == nullptr) {
		errno = EFAULT;
		return -1;
	}
	return unlink(szPath);
}
