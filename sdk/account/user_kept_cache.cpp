// user_kept_cache.cpp - the user cache the lookups keep open from one call to the
// next, so that a lookup costs its lock, a few stat calls and the read itself
// instead of opening the database files and checking them against the text files.
//
// A cache file is kept, and used again, only while nothing it depends on has
// changed: each call (under the password lock, which every writer of the cache takes
// exclusive) stats the cache files kept and the text files they mirror and compares
// device, inode, size, modification and change times with what they were when each
// file was opened and checked. A file whose stamps differ (a writer's store, a
// rebuild's rename, an edit of /etc/passwd behind the cache) is closed and opened
// afresh, with the freshness check of the files opened; the files that did not
// change stay. Should a kept file change while others are opened (a rebuild), all
// are opened afresh. A file that changed less than 100 ms before it was stamped is
// used for the call but not kept, since a change within the same clock tick would
// leave the times equal; nor is one whose cache file moved while it was opened. The
// text files are stamped as they stood before the open: an edit made meanwhile
// leaves the kept stamps behind, and the next call opens the file afresh.
//
// Its lifetime: the kept files are closed when dropped and when the process exits
// normally (an exit handler, registered before the first file is kept; the database
// layer holds its pages by offsets, so a handle left open at exit reads as lost
// memory to every leak checker). Only the process that opened them closes them: a
// forked child never uses or closes its parent's files, since the database layer
// reads through the shared file offset; it only forgets them. One call at a time
// holds the kept handle (a claim, taken without blocking: another thread's call
// meanwhile opens a handle of its own), and an exit that finds it claimed, by a
// thread still inside a lookup, leaves the close to that call's release. Once the
// process exits, nothing is kept.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "account/user_lookup.hpp"
#include "core/file_change.hpp"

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

using dbcache::FileMask;
using dbcache::kMaxFiles;

// What stat says of the paths a handle depends on: its cache files (by slot) and the
// text files they mirror (by text). A fixed size, so that the kept state needs no
// destructor at exit.
struct Snapshot {
	std::array<Stamp, kMaxFiles> file{};
	std::array<Stamp, kMaxFiles> text{};
};

struct Kept {
	KORAUSERDB *db = nullptr;  // the slots of `files` kept, the others NULL between calls
	FileMask files = 0;
	pid_t pid = 0;             // the process that opened them
	Snapshot stamps;           // of the kept slots, as when each was opened and checked
};

Kept g_kept;                         // changed only by the call holding the claim
std::atomic<bool> g_claimed{false};  // a call holds g_kept
std::atomic<bool> g_exiting{false};  // the process is exiting: nothing more is kept
bool g_exit_handler = false;         // close_kept_at_exit is registered (under the claim)

// Changes this recent cannot be told from a later one in the same tick.
constexpr long kSettledNanoseconds = 100L * 1000 * 1000;

bool claim() noexcept { return !g_claimed.exchange(true); }
void unclaim() noexcept { g_claimed.store(false); }

size_t slot_count() noexcept { return kUserCache.files.size(); }
size_t text_of(size_t slot) noexcept { return static_cast<size_t>(kUserCache.files[slot].text); }

// The cache file paths (by slot), then the text file paths, made once and never
// destroyed: a thread's lookup may still run while another thread's exit destroys
// the statics.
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

Stamp stamp_of(const std::string &path) noexcept {
	struct stat st{};
	if (::stat(path.c_str(), &st) != 0)
		return Stamp{};
	return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The stamps of the cache files of `files` and of the text files they mirror.
Snapshot snapshot(FileMask files) {
	const std::vector<std::string> &paths = all_paths();
	Snapshot snap;
	unsigned texts = 0;
	for (size_t i = 0; i < slot_count(); ++i) {
		if ((files & dbcache::file_bit(i)) == 0)
			continue;
		snap.file[i] = stamp_of(paths[i]);
		texts |= 1u << text_of(i);
	}
	for (size_t t = 0; t < kUserCache.texts.size(); ++t)
		if ((texts & (1u << t)) != 0)
			snap.text[t] = stamp_of(paths[slot_count() + t]);
	return snap;
}

// The stamps after an open: the cache files of `files` stat'ed again, the text files
// as `before` saw them. A rebuild always moves new cache files in, so the cache files
// alone show one; every writer of the text files through this library holds the
// password lock exclusive, which the lookup holds shared, and an edit by hand made
// while the files were opened leaves the text stamps kept here behind, so the next
// call sees it and opens the file afresh.
Snapshot after_open(const Snapshot &before, FileMask files) {
	const std::vector<std::string> &paths = all_paths();
	Snapshot snap;
	snap.text = before.text;
	for (size_t i = 0; i < slot_count(); ++i)
		if ((files & dbcache::file_bit(i)) != 0)
			snap.file[i] = stamp_of(paths[i]);
	return snap;
}

// Whether the cache file of `slot` and its text file read the same in both.
bool slot_same(const Snapshot &a, const Snapshot &b, size_t slot) noexcept {
	return a.file[slot] == b.file[slot] && a.text[text_of(slot)] == b.text[text_of(slot)];
}

// The slots of `files` that read the same in both.
FileMask same_slots(const Snapshot &a, const Snapshot &b, FileMask files) noexcept {
	FileMask same = 0;
	for (size_t i = 0; i < slot_count(); ++i)
		if ((files & dbcache::file_bit(i)) != 0 && slot_same(a, b, i))
			same |= dbcache::file_bit(i);
	return same;
}

bool settled(const Stamp &stamp, const struct timespec &now) noexcept {
	const long long age = (static_cast<long long>(now.tv_sec) - stamp.ctime.tv_sec) * 1000000000LL +
	                      (now.tv_nsec - stamp.ctime.tv_nsec);
	return age >= kSettledNanoseconds;
}

// The slots of `files` whose cache file and text file were settled when `stamps`
// were taken (none when the clock cannot be read).
FileMask settled_slots(const Snapshot &stamps, FileMask files) noexcept {
	struct timespec now{};
	if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
		return 0;
	FileMask settled_files = 0;
	for (size_t i = 0; i < slot_count(); ++i)
		if ((files & dbcache::file_bit(i)) != 0 && settled(stamps.file[i], now) &&
		    settled(stamps.text[text_of(i)], now))
			settled_files |= dbcache::file_bit(i);
	return settled_files;
}

// The slots of `files` that may be kept: unchanged while they were opened and
// checked (before and after), and settled.
FileMask keepable_slots(const Snapshot &before, const Snapshot &after, FileMask files) noexcept {
	return settled_slots(after, same_slots(before, after, files));
}

// The slots of `opened` that might be kept after this call: settled when stamped
// before the open (a slot not settled then is never kept, so the stamps after the
// open need not be taken for it).
FileMask keep_candidates(const Snapshot &before, FileMask opened) noexcept {
	return settled_slots(before, opened);
}

// Closes the kept slots of `mask` (call holding the claim).
void drop_slots(FileMask mask) noexcept {
	if (g_kept.db != nullptr)
		dbcache::close_files(kUsers, g_kept.db, mask);
	g_kept.files &= ~mask;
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

// Whether anything may be kept now (call holding the claim): not while exiting, and
// only with the exit handler in place.
bool may_keep() noexcept {
	if (g_exiting.load())
		return false;
	if (!g_exit_handler)
		g_exit_handler = std::atexit(close_kept_at_exit) == 0;
	return g_exit_handler;
}

// The identities of the text files `before` saw, for the check of the files opened
// after it (dbcache::JustOpened): the password lock the call holds keeps every writer
// of them out. None while this process is making a change of the account files (the
// cache then mirrors the files the change is to move in), and none for a file that
// was missing (the check stats it and says why).
struct TextsSeen {
	std::array<dbcache::FileIdentity, kMaxFiles> ids{};
	dbcache::JustOpened opened;
};

void note_texts(const Snapshot &before, TextsSeen *seen) {
	if (current_file_change() != nullptr)
		return;
	for (size_t t = 0; t < kUserCache.texts.size(); ++t) {
		const Stamp &stamp = before.text[t];
		if (stamp.ino == 0)
			continue;
		seen->ids[t] = dbcache::FileIdentity{static_cast<int64_t>(stamp.dev), static_cast<int64_t>(stamp.ino),
		                                      static_cast<int64_t>(stamp.size), static_cast<int64_t>(stamp.mtime.tv_sec),
		                                      static_cast<int64_t>(stamp.mtime.tv_nsec)};
		seen->opened.texts[t] = &seen->ids[t];
	}
}

Status open_fresh(FileMask reads, KORAUSERDB **db, const dbcache::JustOpened &texts = dbcache::JustOpened{}) {
	if (Status st = dbcache::open_default(kUsers, db, std::source_location::current(), reads, texts); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	return Status::Ok();
}

// Takes the slots of `opened` (those of `opened_files`) into the kept handle for this
// call, and keeps those that may be kept; the others are the call's alone.
void adopt(KORAUSERDB *opened, FileMask opened_files, const Snapshot &before, const Snapshot &after,
           UserCacheHold *hold) {
	if (g_kept.db == nullptr) {
		g_kept.db = opened;
		g_kept.pid = ::getpid();
	} else {
		dbcache::merge_handle(kUsers, opened, g_kept.db);
	}
	const FileMask keep = may_keep() ? keepable_slots(before, after, opened_files) : 0;
	for (size_t i = 0; i < slot_count(); ++i) {
		if ((keep & dbcache::file_bit(i)) == 0)
			continue;
		g_kept.stamps.file[i] = after.file[i];
		g_kept.stamps.text[text_of(i)] = after.text[text_of(i)];
	}
	g_kept.files |= keep;
	hold->db = g_kept.db;
	hold->kept = true;
	hold->transient = opened_files & ~keep;
}

// acquire_user_cache for a call holding the claim: the kept slots that did not change,
// and the others opened and checked. When a kept slot changes while the others are
// opened, the second round opens them all.
Status acquire_claimed(FileMask reads, UserCacheHold *hold) {
	if (g_kept.db != nullptr && g_kept.pid != ::getpid())
		g_kept = Kept{};  // a parent's handle: forgotten, never closed here
	// A lookup that reads more keeps what both read, for the calls after it.
	const FileMask want = reads | g_kept.files;
	for (int round = 0;; ++round) {
		const Snapshot before = snapshot(want);
		drop_slots(g_kept.files & ~(round == 0 ? same_slots(before, g_kept.stamps, g_kept.files) : 0));
		const FileMask missing = want & ~g_kept.files;
		if (missing == 0) {
			hold->db = g_kept.db;
			hold->kept = true;
			return Status::Ok();
		}
		hold->fresh = true;
		TextsSeen seen;
		note_texts(before, &seen);
		KORAUSERDB *opened = nullptr;
		if (Status st = open_fresh(missing, &opened, seen.opened); !st.ok())
			return st;
		// After the open: the kept slots (a rebuild meanwhile shows there) and the
		// opened ones that may be kept.
		const Snapshot after = after_open(before, g_kept.files | keep_candidates(before, missing));
		if (same_slots(before, after, g_kept.files) != g_kept.files) {
			dbcache::close_handle(kUsers, opened);  // a kept file changed meanwhile
			continue;
		}
		adopt(opened, missing, before, after, hold);
		return Status::Ok();
	}
}

}  // namespace

Status acquire_user_cache(FileMask reads, UserCacheHold *hold) {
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
	if (hold->kept) {
		drop_slots(hold->transient);
		if (g_kept.files == 0)
			drop_kept();
		unclaim_and_close_if_exiting();
	} else {
		dbcache::close_handle(kUsers, hold->db);
	}
	*hold = UserCacheHold{};
}

}  // namespace kora::account
