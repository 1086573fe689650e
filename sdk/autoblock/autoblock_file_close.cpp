// autoblock_file_close.cpp - AutoBlockIFileClose: the list's flock released and its
// descriptor closed.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/autoblock.h"

extern "C" KORA_EXPORT void AutoBlockIFileClose(int fd) {
	if (fd < 0)
		return;
	if (::flock(fd, LOCK_UN) != 0)
		KORA_LOG_ERR("Fail to unlock autoblock file, errno=[%d/%m]", errno);
	// close(2) is not retried: the descriptor is gone whatever it answers.
	::close(fd);
}
