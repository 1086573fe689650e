// user_kept_cache.cpp - the user cache the lookups keep open from one call to the
// next, so that a lookup costs its lock, a few stat calls and the read itself
// instead of opening five database files and checking them against the text files.
//
// The kept handle is used only while nothing it depends on has changed: each call
// (under the password lock, which every writer of the cache takes exclusive) stats
// the five cache files and the text files they mirror and compares device, inode,
// size, modification and change times with what they were when the handle was
// opened and checked. Any difference (a writer's store, a rebuild's rename, an edit
// of /etc/passwd behind the cache) closes it and opens the cache afresh, with the
// freshness check. A handle whose files changed less than 100 ms before it was
// stamped is not kept, since a change within the same clock tick would leave the
// times equal. A forked child never uses its parent's handle: the database layer
// reads through the shared file offset.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "account/user_lookup.hpp"

namespace kora::account {

namespace {

// What stat says of one watched path; all zero when it is missing.
struct Stamp {
	dev_t dev = 0;
	ino_t ino = 0;
	off_t size = 0;
	struct timespec mtime{};
	struct timespec ctime{};
	bool operator==(const Stamp &other) const noexcept {
		return dev == other.dev && ino == other.ino && size == other.size &&
		       mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec &&
		       ctime.tv_sec == other.ctime.tv_sec && ctime.tv_nsec == other.ctime.tv_nsec;
	}
};

struct Kept {
	KORAUSERDB *db = nullptr;
	pid_t pid = 0;
	std::vector<Stamp> stamps;
};

Kept g_kept;

// Changes this recent cannot be told from a later one in the same tick.
constexpr long kSettledNanoseconds = 100L * 1000 * 1000;

const std::vector<std::string> &watched_paths() {
	static const std::vector<std::string> paths = [] {
		std::vector<std::string> list;
		for (const dbcache::FileSpec &file : kUserCache.files)
			list.push_back(dbcache::file_path(SZ_USER_DB_PREFIX, file));
		for (const char *text : kUserCache.texts)
			list.emplace_back(text);
		return list;
	}();
	return paths;
}

std::vector<Stamp> stamp_paths() {
	std::vector<Stamp> stamps;
	for (const std::string &path : watched_paths()) {
		struct stat st{};
		Stamp stamp;
		if (::stat(path.c_str(), &st) == 0)
			stamp = Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
		stamps.push_back(stamp);
	}
	return stamps;
}

bool settled(const std::vector<Stamp> &stamps) noexcept {
	struct timespec now{};
	if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
		return false;
	for (const Stamp &stamp : stamps) {
		const long long age = (static_cast<long long>(now.tv_sec) - stamp.ctime.tv_sec) * 1000000000LL +
		                      (now.tv_nsec - stamp.ctime.tv_nsec);
		if (age < kSettledNanoseconds)
			return false;
	}
	return true;
}

void drop_kept() noexcept {
	if (g_kept.pid == ::getpid())
		dbcache::close_handle(kUsers, g_kept.db);
	g_kept = Kept{};  // a parent's handle is left to the parent
}

}  // namespace

Status acquire_user_cache(KORAUSERDB **db, bool *fresh) {
	if (fresh != nullptr)
		*fresh = false;
	if (g_kept.db != nullptr) {
		if (g_kept.pid == ::getpid() && stamp_paths() == g_kept.stamps) {
			*db = g_kept.db;
			return Status::Ok();
		}
		drop_kept();
	}
	if (fresh != nullptr)
		*fresh = true;
	const std::vector<Stamp> before = stamp_paths();
	KORAUSERDB *opened = nullptr;
	if (Status st = dbcache::open_default(kUsers, &opened); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	std::vector<Stamp> after = stamp_paths();
	if (after == before && settled(after))
		g_kept = Kept{opened, ::getpid(), std::move(after)};
	*db = opened;
	return Status::Ok();
}

void release_user_cache(KORAUSERDB *db) noexcept {
	if (db != nullptr && db != g_kept.db)
		dbcache::close_handle(kUsers, db);
}

}  // namespace kora::account
