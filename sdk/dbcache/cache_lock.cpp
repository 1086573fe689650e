// cache_lock.cpp - the lock of a cache's builds (see CacheLock in dbcache_internal.hpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <string>

#include "dbcache/dbcache_internal.hpp"
#include "kora/lock.h"
#include "lock/lock_table.hpp"

namespace kora::dbcache {

namespace {

// A build of the largest caches takes about a second; a holder that is still at it
// after a minute is hung, and the caller fails rather than waiting for ever.
constexpr int kWaitMilliseconds = 60 * 1000;
constexpr int kPollMilliseconds = 2;

std::string lock_path(const char *prefix) {
	std::string base(prefix);
	size_t slash = base.rfind('/');
	if (slash != std::string::npos)
		base.erase(0, slash + 1);
	return std::string(KLIB_LOCK_DIR) + "cache" + base;
}

void sleep_milliseconds(int ms) noexcept {
	struct timespec pause = {0, ms * 1000000L};
	while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
	}
}

}  // namespace

Status CacheLock::take(const char *prefix, int operation) {
	release();
	std::string path;
	try {
		path = lock_path(prefix);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	if (Status st = ensure_lock_dir(); !st.ok())  // never a directory another user can write in
		return st;
	fd_ = UniqueFd(robust_open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
	if (!fd_) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "open the cache lock", path.c_str());
		return st;
	}
	for (int waited = 0;; waited += kPollMilliseconds) {
		if (::flock(fd_.get(), operation | LOCK_NB) == 0)
			return Status::Ok();
		if (errno != EWOULDBLOCK && errno != EINTR)
			break;
		if (waited >= kWaitMilliseconds) {
			errno = EWOULDBLOCK;
			break;
		}
		sleep_milliseconds(kPollMilliseconds);
	}
	Status st = Status::FromErrno(KLIB_ERR_LOCK_TIMEOUT);
	KORA_LOG_FAILURE(st, "lock", path.c_str());
	fd_.close();
	return st;
}

void CacheLock::release() noexcept { fd_.close(); }  // closing the descriptor drops the flock

}  // namespace kora::dbcache
