// cache_lock.cpp - the lock of a cache's builds (see CacheLock in dbcache_internal.hpp).
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "dbcache/dbcache_internal.hpp"
#include "lock/lock_table.hpp"

namespace kora::dbcache {

namespace {

// A build of the largest caches takes about a second; a holder that is still at it
// after a minute is hung, and the caller fails rather than waiting for ever.
constexpr int kWaitMilliseconds = 60 * 1000;

// "cache" and the base name of the prefix: ".db.user" -> "cache.db.user".
std::string lock_name(const char *prefix) {
	std::string base(prefix);
	size_t slash = base.rfind('/');
	if (slash != std::string::npos)
		base.erase(0, slash + 1);
	return "cache" + base;
}

}  // namespace

Status CacheLock::take(const char *prefix, int operation) {
	release();
	std::string name;
	try {
		name = lock_name(prefix);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	// In the judged /tmp/lock, root's alone: nobody else can plant or hold it.
	return take_lock_in_dir(name.c_str(), operation, kWaitMilliseconds, &lock_);
}

void CacheLock::release() noexcept { lock_.release(); }

}  // namespace kora::dbcache
