// user_kept_cache.cpp - the user cache the lookups keep open from one call to the
// next, so that a lookup costs its lock, a few stat calls and the read itself
// instead of opening the database files and checking them against the text files.
//
// The kept handle is used only while nothing it depends on has changed: each call
// (under the password lock, which every writer of the cache takes exclusive) stats
// the cache files the handle holds and the text files they mirror and compares
// device, inode, size, modification and change times with what they were when the
// handle was opened and checked. Any difference (a writer's store, a rebuild's
// rename, an edit of /etc/passwd behind the cache) closes it and opens the cache
// afresh, with the freshness check. A handle whose files changed less than 100 ms
// before it was stamped is not kept, since a change within the same clock tick would
// leave the times equal.
//
// Its lifetime: the handle is closed when it is dropped and when the process exits
// normally (an exit handler, registered before the first handle is kept; the database
// layer holds its pages by offsets, so a handle left open at exit reads as lost memory
// to every leak checker). Only the process that opened it closes it: a forked child
// never uses or closes its parent's handle, since the database layer reads through
// the shared file offset; it only forgets it. One call at a time holds the kept handle
// (a claim, taken without blocking: another thread's call meanwhile opens a handle of
// its own), and an exit that finds it claimed, by a thread still inside a lookup,
// leaves the close to that call's release. Once the process exits, no handle is kept.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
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

// Room for every cache file and every text file (five and four). A fixed array, so
// that the kept state needs no destructor at exit; stamps that do not fit match
// nothing, so a handle is then never reused.
constexpr size_t kMaxWatched = 16;

struct Stamps {
	std::array<Stamp, kMaxWatched> stamp{};
	size_t count = 0;
	bool overflow = false;
	void add(const Stamp &one) noexcept {
		if (count < kMaxWatched)
			stamp[count++] = one;
		else
			overflow = true;
	}
	bool operator==(const Stamps &other) const noexcept {
		if (overflow || other.overflow || count != other.count)
			return false;
		for (size_t i = 0; i < count; ++i)
			if (!(stamp[i] == other.stamp[i]))
				return false;
		return true;
	}
};

struct Kept {
	KORAUSERDB *db = nullptr;
	dbcache::FileMask files = 0;  // the cache files the handle holds
	pid_t pid = 0;                // the process that opened it
	Stamps stamps;
};

Kept g_kept;                              // changed only by the call holding the claim
std::atomic<bool> g_claimed{false};       // a call holds g_kept
std::atomic<bool> g_exiting{false};       // the process is exiting: nothing more is kept
bool g_exit_handler = false;              // close_kept_at_exit is registered (under the claim)

// Changes this recent cannot be told from a later one in the same tick.
constexpr long kSettledNanoseconds = 100L * 1000 * 1000;

bool claim() noexcept { return !g_claimed.exchange(true); }
void unclaim() noexcept { g_claimed.store(false); }

// The cache file paths, then the text file paths, made once and never destroyed: a
// thread's lookup may still run while another thread's exit destroys the statics.
const std::vector<std::string> &all_paths() {
	static const std::vector<std::string> *const paths = [] {
		auto *list = new std::vector<std::string>;
		for (const dbcache::FileSpec &file : kUserCache.files)
			list->push_back(dbcache::file_path(SZ_USER_DB_PREFIX, file));
		for (const char *text : kUserCache.texts)
			list->emplace_back(text);
		return list;
	}();
	return *paths;
}

// The stamps of the paths a handle of `files` depends on: those cache files and the
// text files they mirror.
Stamps stamp_paths(dbcache::FileMask files) {
	const std::vector<std::string> &paths = all_paths();
	const size_t file_count = kUserCache.files.size();
	unsigned texts = 0;
	Stamps stamps;
	auto stamp_one = [&](const std::string &path) {
		struct stat st{};
		Stamp stamp;
		if (::stat(path.c_str(), &st) == 0)
			stamp = Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
		stamps.add(stamp);
	};
	for (size_t i = 0; i < file_count; ++i) {
		if ((files & dbcache::file_bit(i)) == 0)
			continue;
		stamp_one(paths[i]);
		texts |= 1u << kUserCache.files[i].text;
	}
	for (size_t i = 0; i < kUserCache.texts.size(); ++i)
		if ((texts & (1u << i)) != 0)
			stamp_one(paths[file_count + i]);
	return stamps;
}

bool settled(const Stamps &stamps) noexcept {
	struct timespec now{};
	if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
		return false;
	for (size_t i = 0; i < stamps.count; ++i) {
		const Stamp &stamp = stamps.stamp[i];
		const long long age = (static_cast<long long>(now.tv_sec) - stamp.ctime.tv_sec) * 1000000000LL +
		                      (now.tv_nsec - stamp.ctime.tv_nsec);
		if (age < kSettledNanoseconds)
			return false;
	}
	return true;
}

// Closes the kept handle (call holding the claim). A parent's handle, seen in a
// forked child, is only forgotten: it is the parent's to close.
void drop_kept() noexcept {
	if (g_kept.db != nullptr && g_kept.pid == ::getpid())
		dbcache::close_handle(kUsers, g_kept.db);
	g_kept = Kept{};
}

// At normal exit, from whichever thread calls exit: the kept handle closed, unless a
// lookup holds it right now (its release closes it then). The claim taken here is
// never given back, so nothing is kept after it.
void close_kept_at_exit() noexcept {
	g_exiting.store(true);
	if (claim())
		drop_kept();
}

// Gives the claim back; when the process began to exit meanwhile, the close its exit
// handler left to this call.
void unclaim_and_close_if_exiting() noexcept {
	unclaim();
	if (g_exiting.load() && claim())
		drop_kept();
}

// Whether a handle just opened may be kept (call holding the claim): its files did
// not move while it was opened, have settled, and the exit handler is in place.
bool may_keep(const Stamps &before, const Stamps &after) noexcept {
	if (!(after == before) || !settled(after) || g_exiting.load())
		return false;
	if (!g_exit_handler)
		g_exit_handler = std::atexit(close_kept_at_exit) == 0;
	return g_exit_handler;
}

Status open_fresh(dbcache::FileMask reads, KORAUSERDB **db) {
	if (Status st = dbcache::open_default(kUsers, db, std::source_location::current(), reads); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	return Status::Ok();
}

// acquire_user_cache for a call holding the claim.
Status acquire_claimed(dbcache::FileMask reads, UserCacheHold *hold) {
	if (g_kept.db != nullptr) {
		if (g_kept.pid == ::getpid() && (g_kept.files & reads) == reads &&
		    stamp_paths(g_kept.files) == g_kept.stamps) {
			hold->db = g_kept.db;
			hold->kept = true;
			return Status::Ok();
		}
		// A lookup that reads more opens what both read, for the calls after it.
		if (g_kept.pid == ::getpid())
			reads |= g_kept.files;
		drop_kept();
	}
	hold->fresh = true;
	const Stamps before = stamp_paths(reads);
	if (Status st = open_fresh(reads, &hold->db); !st.ok())
		return st;
	Stamps after = stamp_paths(reads);
	if (may_keep(before, after)) {
		g_kept = Kept{hold->db, reads, ::getpid(), after};
		hold->kept = true;
	}
	return Status::Ok();
}

}  // namespace

Status acquire_user_cache(dbcache::FileMask reads, UserCacheHold *hold) {
	*hold = UserCacheHold{};
	if (!claim()) {  // another thread's lookup, or the process is exiting
		hold->fresh = true;
		return open_fresh(reads, &hold->db);
	}
	Status st = acquire_claimed(reads, hold);
	if (!hold->kept)  // the claim is held only with the kept handle
		unclaim_and_close_if_exiting();
	return st;
}

void release_user_cache(UserCacheHold *hold) noexcept {
	if (hold->kept)
		unclaim_and_close_if_exiting();
	else
		dbcache::close_handle(kUsers, hold->db);
	*hold = UserCacheHold{};
}

}  // namespace kora::account
