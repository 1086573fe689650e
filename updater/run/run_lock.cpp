// run_lock.cpp - the lock that keeps a second updater off the flash while one runs.
#include "run/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "report/log.h"

namespace kora::updater {

namespace {

// The pid the holder wrote into the lock file; 0 when it cannot be read.
long holder_pid(int fd) {
	char text[24] = {};
	ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
	return n > 0 ? strtol(text, nullptr, 10) : 0;
}

// Leaves this process's pid in the held lock file for the next one's message.
void write_own_pid(int fd) {
	char text[24];
	int n = snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
	if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(n), 0) != n)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "fail to write the pid into [%s], errno = %d", kRunLockPath, errno);
}

RunLock unusable(int error) {
	RunLock lock;
	lock.outcome = RunLock::Outcome::kUnusable;
	lock.error = error;
	return lock;
}

}  // namespace

RunLock take_run_lock() {
	// Never follow a link, never block on a FIFO planted at the path.
	kora::UniqueFd fd(kora::robust_open(kRunLockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
	if (!fd)
		return unusable(errno);
	struct stat st;
	if (fstat(fd.get(), &st) != 0)
		return unusable(errno);
	if (!S_ISREG(st.st_mode))
		return unusable(EINVAL);
	if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
		if (errno != EWOULDBLOCK)
			return unusable(errno);
		RunLock lock;
		lock.outcome = RunLock::Outcome::kBusy;
		lock.holder_pid = holder_pid(fd.get());
		return lock;
	}
	write_own_pid(fd.get());
	RunLock lock;
	lock.outcome = RunLock::Outcome::kHeld;
	lock.fd = std::move(fd);
	return lock;
}

void report_run_lock_refused(const RunLock &lock) {
	if (lock.outcome == RunLock::Outcome::kBusy) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "another update is running (pid %ld), nothing was done", lock.holder_pid);
		fprintf(stderr, "updater: another update is running (pid %ld), nothing was done\n", lock.holder_pid);
		return;
	}
	const char *reason = lock.error == EINVAL ? "not a regular file" : strerror(lock.error);
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
	              "fail to use the run lock [%s], errno = %d, nothing was done", kRunLockPath,
	              lock.error);
	fprintf(stderr, "updater: the run lock %s cannot be used (%s), nothing was done\n", kRunLockPath, reason);
}

}  // namespace kora::updater
