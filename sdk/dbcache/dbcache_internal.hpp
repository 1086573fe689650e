// dbcache_internal.hpp - the frame every database cache of text files stands on (the user and
// group caches, and the share cache): which files a cache has, opening it, the
// freshness check, the rebuild with its hand-over, the stamps that tie each cache
// file to the text file it mirrors, the writers' guard, record changes that can be
// undone, and the dump that writes text files back. A cache only describes itself
// (a CacheSpec) and fills a new set of files; everything else is here.
//
// The rules the frame keeps:
//   - A cache is built only as a complete new set of files under "<prefix>.tmp",
//     created exclusively (a file left there by anyone is deleted first, never
//     adopted), filled, given its mode, synced and moved over the live files with
//     rename. A build that fails deletes what it created; the live files never hold
//     a partial build.
//   - Builds are serialised by a lock of the cache's own (/tmp/lock/cache<name>),
//     taken exclusive by a rebuild (which checks freshness again once it holds it)
//     and shared while a set of live files is opened, so an open never mixes files
//     of two builds.
//   - Each cache file carries, for the text file it mirrors, the 32-bit
//     modification time ("#KORA@SYNC@TIME") and privately the device, inode, size
//     and nanosecond modification time of the very file that was read. A missing or
//     unreadable stamp or counter key means the cache is stale.
//   - Writers go on only while the handle still mirrors the text files.
//
// Failures travel as kora::Status; the exported functions of the caches record them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd.hpp"
#include "core/status.hpp"
#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "kora/bdb.h"

namespace kora::dbcache {

inline constexpr size_t kMaxFiles = 8;
// A cache file smaller than this is taken for damaged and rebuilt.
inline constexpr off_t kMinCacheSize = 8192;
// A new set of files is built in a private directory beside the live files, made
// with mkdtemp as "<prefix>.build.XXXXXX": no other user can predict, hold or
// replace a name in it.
inline constexpr char kBuildDirSuffix[] = ".build.";

// ---- What a cache is ---------------------------------------------------------------

// One file of a cache.
struct FileSpec {
	const char *suffix;       // appended to the prefix (".name.0966")
	int duplicates;           // KORA_BDB_DUPLICATES for an id index, else 0
	mode_t mode;              // 0600 for a file that holds secrets, else 0644
	int text;                 // index (CacheSpec::texts) of the text file it is stamped with
	const char *counter_key;  // a control key every complete build leaves, or nullptr
	int counter_key_length;
};

// A non-owning view of a handle's files, in the handle's field order.
struct Files {
	std::array<KORABDB *, kMaxFiles> file{};
	size_t count = 0;
	KORABDB *operator[](size_t i) const noexcept { return file[i]; }
};

struct CacheSpec {
	const char *live_prefix;                // "/tmp/.db.user"
	std::span<const FileSpec> files;        // in the handle's field order
	std::span<const char *const> texts;     // the text files
	std::span<const int> open_order;        // opening; the freshness check's stat and stamp loops
	std::span<const int> deprecated_order;  // reading the deprecation marks of a handle
	std::span<const int> rename_order;      // moving a new set in
	// Fills a new, empty set of files completely, stamps included.
	Status (*build)(const Files &files);
	// Whether a failed move of a new file logs the temporary path, the live path
	// and errno ("%s:%d rename(%s, %s) = (%d)/%m"); otherwise only the code tells.
	bool log_rename_failure;
	// The text files (bit i: texts[i]) that may be missing: a missing one reads as
	// empty, and its absence is what the cache is stamped with.
	unsigned optional_texts = 0;

	// Whether `path` is one of the optional text files.
	bool may_be_missing(const char *path) const noexcept;
};

// The path of one file of a cache: the prefix followed by its suffix.
std::string file_path(const char *prefix, const FileSpec &file);

// An owned set of open cache files; the destructor closes what it still holds.
class CacheSet {
 public:
	CacheSet() noexcept = default;
	explicit CacheSet(size_t count) noexcept { files_.count = count; }
	CacheSet(CacheSet &&other) noexcept : files_(other.release()) {}
	CacheSet &operator=(CacheSet &&other) noexcept;
	CacheSet(const CacheSet &) = delete;
	CacheSet &operator=(const CacheSet &) = delete;
	~CacheSet() { close(); }

	const Files &files() const noexcept { return files_; }
	KORABDB *&at(size_t i) noexcept { return files_.file[i]; }
	// Hands the files over; this set no longer closes them.
	Files release() noexcept;
	void close() noexcept;

 private:
	Files files_;
};

// Moves the files of a set into a C handle whose fields are KORABDB pointers, in
// the order of `fields`, and back. The handle is one calloc'ed block.
template <typename Handle, size_t N>
struct HandleLayout {
	KORABDB *Handle::*fields[N];

	Files view(const Handle &handle) const noexcept {
		Files files;
		files.count = N;
		for (size_t i = 0; i < N; ++i)
			files.file[i] = handle.*fields[i];
		return files;
	}
	void adopt(Handle *handle, CacheSet *set) const noexcept {
		Files files = set->release();
		for (size_t i = 0; i < N; ++i)
			handle->*fields[i] = files.file[i];
	}
};

// ---- The cache's own lock ---------------------------------------------------------------

// The lock that serialises the builds of the cache at a prefix: a flock on
// /tmp/lock/cache<base name of the prefix> (".db.user" -> "/tmp/lock/cache.db.user"),
// root's 0600 in a directory only root may write, so nobody can plant or hold it
// from outside (lock/lock_table.hpp).
class CacheLock {
 public:
	CacheLock() noexcept = default;
	CacheLock(const CacheLock &) = delete;
	CacheLock &operator=(const CacheLock &) = delete;
	~CacheLock() { release(); }
	// Takes it shared (LOCK_SH) or exclusive (LOCK_EX), waiting up to a minute for a
	// build to end: KLIB_ERR_LOCK_TIMEOUT, KLIB_ERR_OPEN (the lock file),
	// KLIB_ERR_PERMISSION (not root), KLIB_ERR_LOCK_DIR.
	Status take(const char *prefix, int operation);
	void release() noexcept;

 private:
	SettingsLock lock_;
};

// ---- Opening, freshness and rebuild --------------------------------------------------

// Which files of a cache to open: bit i for spec.files[i]. A reader opens only what
// it reads (a user lookup reads three of the user cache's five files); a handle
// opened so holds NULL for the others, and its check looks at the files it holds.
using FileMask = unsigned;
inline constexpr FileMask kAllFiles = ~0u;
inline constexpr FileMask file_bit(size_t i) noexcept { return 1u << i; }
// The files a handle holds.
FileMask mask_of(const Files &handle) noexcept;

// Opens the files of `mask` of the cache at `prefix`. When one of them is missing or
// holds no btree, a complete new set is built first (rebuild_cache) and *built is
// true. A file that cannot be opened otherwise fails ("KORABDbOpen [%s] failed.
// koraerr=0x%04X"); nothing of a partly opened set is kept.
Status open_cache(const CacheSpec &spec, const char *prefix, CacheSet *out, bool *built, FileMask mask = kAllFiles);

// What the check of a handle opened a moment ago (open_default) takes from its opener
// instead of stat'ing again: its files were found at their live paths by that open,
// which held the cache's lock, so their sizes are those the open saw; and texts[i],
// when not null, is the identity of spec.texts[i] as the opener stat'ed it before the
// open, under a lock that keeps every writer of the text files out (a user lookup's
// password lock). The check then tells whether the handle mirrors the text files as
// they stood then; an edit made since leaves the opener's stamps behind, so its next
// call sees it.
struct FileIdentity;
struct JustOpened {
	std::array<const FileIdentity *, kMaxFiles> texts{};
};

enum class Freshness {
	kCurrent,   // the handle mirrors the live cache and the text files
	kStale,     // the live cache must be rebuilt
	kReplaced,  // the handle's files were replaced by a newer build: reopen
};
// The freshness check of a handle (the files it holds) against the live files and
// the text files. Fails only when a text file cannot be stat'ed
// (KLIB_ERR_NOT_PRESENT when it is missing, KLIB_ERR_PERMISSION,
// KLIB_ERR_OUT_OF_MEMORY, KLIB_ERR_STAT).
// With `opened`, the check of a handle opened a moment ago (see JustOpened).
Status check_freshness(const CacheSpec &spec, const Files &handle, Freshness *verdict,
                       const JustOpened *opened = nullptr);

// Whether the live files at `prefix`, opened afresh, are current (the re-check of a
// rebuild that holds the lock).
bool live_cache_current(const CacheSpec &spec, const char *prefix);

// Builds a new set under the lock and moves it over the live cache, unless the
// live cache is current once the lock is held. A failed build: KLIB_ERR_OPEN; a
// failed rename: KLIB_ERR_PERMISSION (EACCES) or KLIB_ERR_RENAME.
Status rebuild_cache(const CacheSpec &spec, const char *prefix);

// Where check_and_rebuild failed, for the caller's own messages.
enum class CheckStep { kCheck, kRebuild, kMark, kReopen };
struct CheckResult {
	bool renewed = false;   // rebuilt or reopened: the caller takes `reopened`
	CacheSet reopened;      // the live files, opened anew
	CheckStep failed_step = CheckStep::kCheck;
};
// The whole check: rebuilds a stale cache, marks the handle's files that a rebuild
// replaced as deprecated, and reopens the live files the handle held.
Status check_and_rebuild(const CacheSpec &spec, const Files &handle, CheckResult *result,
                         const JustOpened *opened = nullptr);

// The writers' guard: Ok when every file of the handle is open, complete, not
// deprecated and stamped with its text file exactly as it stands now; else the
// text file's stat code or KORA_BDB_ERR_STALE.
Status verify_current(const CacheSpec &spec, const Files &handle);

// Opens every file of the new set at `prefix` + ".tmp" exclusively (leftovers
// deleted first), each marked not deprecated; the set is empty.
Status create_fresh(const CacheSpec &spec, const std::string &prefix, CacheSet *out);

// ---- Stamps -----------------------------------------------------------------------

// A text file as fstat/stat saw it; all zero for a file that is not there (an
// optional text file of a cache).
struct FileIdentity {
	int64_t dev = 0;
	int64_t ino = 0;
	int64_t size = 0;
	int64_t mtime_sec = 0;
	int64_t mtime_nsec = 0;
	bool operator==(const FileIdentity &) const = default;
};
FileIdentity identity_of(const struct stat &st) noexcept;
// The identity of an open stream (fstat): KLIB_ERR_STAT on failure.
Status identity_of_stream(FILE *stream, FileIdentity *id);
// The identity of a path (stat), with the freshness check's codes; a missing file
// that `spec` allows has the all-zero identity.
Status identity_of_path(const char *path, FileIdentity *id);
Status identity_of_text(const CacheSpec &spec, const char *path, FileIdentity *id);

// Stores the 32-bit modification time and the private identity key in `file`.
Status store_stamps(KORABDB *file, const FileIdentity &id);
// Whether `file` holds both stamps and they equal `id`; absent or unreadable
// stamps do not match.
Status stamps_match(KORABDB *file, const FileIdentity &id, bool *match);
// Removes the private identity stamp of every file of a handle: the cache then no
// longer mirrors its text files, writers refuse it and the next check rebuilds it
// from them. A dump that fails calls it, for the cache holds changes the text files
// never took, which would otherwise show in lookups and be written by the next dump
// that succeeds. A failure is only logged (the cache stays as it was).
void forget_stamps(const Files &handle) noexcept;

// The identity of each text file a build read, taken when it was first opened, so
// that an edit made while the build ran shows as a difference at the next check.
class TextReads {
 public:
	TextReads() noexcept = default;
	// The reads of a build of `spec`: its optional text files read as empty when
	// they are missing.
	explicit TextReads(const CacheSpec &spec) noexcept : spec_(&spec) {}
	// Opens `path` for reading ("r", close-on-exec) and notes its identity.
	Status open(const char *path, FILE **stream);
	// The identity noted for `path`; nullptr when it was not read.
	const FileIdentity *find(const char *path) const noexcept;
	// Stamps `file` with the identity noted for `path` (KLIB_ERR_BAD_PARAMETER when
	// it was not read).
	Status stamp(KORABDB *file, const char *path) const;

 private:
	struct Read {
		std::string path;
		FileIdentity id;
	};
	const CacheSpec *spec_ = nullptr;
	std::vector<Read> reads_;
};

// ---- Records ------------------------------------------------------------------------

// A key or value as the caches store texts: the bytes and their NUL.
inline std::string_view with_nul(const std::string &text) noexcept {
	return std::string_view(text.c_str(), text.size() + 1);
}
inline std::string_view with_nul(const char *text) noexcept {
	return std::string_view(text, std::char_traits<char>::length(text) + 1);
}

// The value of `key` as stored (NUL included) into *value. KLIB_ERR_NOT_FOUND when
// absent.
Status get_value(KORABDB *file, std::string_view key, std::string *value);
// A view of the value, valid until the next call on `file`.
Status get_view(KORABDB *file, std::string_view key, std::string_view *value);
// The value of the first record stored under `key`, read through the cursor: in a
// file with duplicate keys a plain get may answer any of them. KLIB_ERR_NOT_FOUND
// when absent. Moves the file's cursor.
Status first_value(KORABDB *file, std::string_view key, std::string *value);
Status put_value(KORABDB *file, std::string_view key, std::string_view value);
// Removes every record of `key`; KLIB_ERR_NOT_FOUND when absent.
Status delete_key(KORABDB *file, std::string_view key);
// Removes the one record of `key` holding `value`; KLIB_ERR_NOT_FOUND when absent.
Status delete_pair(KORABDB *file, std::string_view key, std::string_view value);
// Stores a 32-bit counter under a control key of `length` bytes.
Status put_counter(KORABDB *file, const char *key, int length, int32_t value);
Status get_counter(KORABDB *file, const char *key, int length, int32_t *value);

// Which records a walk returns.
enum class WalkKeys {
	kSkipControl,  // the records of names and ids only (the usual walk)
	kAll,          // the control keys too ("#..."), which sort before the others
};

// Walks a file in key order with the database layer's cursor.
class Walk {
 public:
	explicit Walk(KORABDB *file, WalkKeys keys = WalkKeys::kSkipControl) noexcept : file_(file), keys_(keys) {}
	Walk(const Walk &) = delete;
	Walk &operator=(const Walk &) = delete;
	~Walk();
	// The next record: true; false at the end (status() Ok) or on a failure.
	bool next() noexcept;
	// The end of the walk is the only good end: a failure is kept here.
	Status status() const { return status_; }
	std::string_view key() const noexcept;    // with its NUL when stored with one
	std::string_view value() const noexcept;  // likewise

 private:
	KORABDB *file_;
	WalkKeys keys_;
	void *key_ = nullptr;
	int key_size_ = 0;
	void *value_ = nullptr;
	int value_size_ = 0;
	bool started_ = false;
	Status status_;
};

// Records copied out of a walk into one arena and found by key: a few allocations
// for thousands of records, where a map would make a node and two strings each.
// Keys compare as the cache orders them (byte by byte, a prefix first), so records
// added in walk order need no sorting; of equal keys, the one added first is found.
class RecordIndex {
 public:
	static constexpr size_t npos = static_cast<size_t>(-1);
	// Copies a record in (the walk's views last only until its next step).
	void add(std::string_view key, std::string_view value);
	// Every record of `file` in one walk (control keys as `keys` says), in key order.
	Status read(KORABDB *file, WalkKeys keys);
	// Puts the records added in key order; nothing moves when they came in it.
	void sort();
	size_t size() const noexcept { return entries_.size(); }
	std::string_view key(size_t i) const noexcept;
	std::string_view value(size_t i) const noexcept;
	// The first record of `key` (records in key order), or npos / nullopt.
	size_t index_of(std::string_view key) const noexcept;
	std::optional<std::string_view> find(std::string_view key) const noexcept;

 private:
	struct Entry {
		size_t at, key_size, value_size;  // the key at `at` in the arena, its value after it
	};
	std::string arena_;
	std::vector<Entry> entries_;
};

// Records a build gathers for one file and stores in key order, because a btree
// fills several times faster in order than at random. Equal keys keep the order
// they were added in: the later replaces the earlier, and the duplicates of an id
// index stay in file order.
class SortedBatch {
 public:
	explicit SortedBatch(KORABDB *file) noexcept : file_(file) {}
	SortedBatch(const SortedBatch &) = delete;
	SortedBatch &operator=(const SortedBatch &) = delete;
	// Copies a record into the batch.
	Status add(std::string_view key, std::string_view value);
	// Stores every record gathered, in key order, and empties the batch.
	Status store();

 private:
	struct Entry {
		size_t offset;  // of the key in the arena; the value follows it
		size_t key_size;
		size_t value_size;
	};
	KORABDB *file_;
	std::string arena_;
	std::vector<Entry> entries_;
};

// Changes of one account's records that are undone in reverse order when a later
// change fails, so that a writer never leaves an account half removed.
class RecordUndo {
 public:
	// Replaces (or adds) the record of `key`.
	Status put(KORABDB *file, std::string_view key, std::string_view value);
	// Removes `key` (absent is no failure).
	Status remove(KORABDB *file, std::string_view key);
	// Adds one record to a file with duplicate keys / removes the one holding `value`
	// (absent is no failure).
	Status add_pair(KORABDB *file, std::string_view key, std::string_view value);
	Status remove_pair(KORABDB *file, std::string_view key, std::string_view value);
	// Puts back what every change before replaced, newest first. Failures are logged;
	// the first is returned.
	Status rollback();

 private:
	enum class Kind { kRestoreKey, kRemovePair, kAddPair };
	struct Change {
		Kind kind;
		KORABDB *file;
		std::string key;
		std::string value;  // the old value (kRestoreKey), the pair's value otherwise
		bool existed;       // kRestoreKey: the key held a value before
	};
	Status remember_key(KORABDB *file, std::string_view key);
	std::vector<Change> changes_;
};

// ---- Writing text files back ---------------------------------------------------------

struct DumpFile {
	const char *path;  // the text file
	bool secret;       // permission bits for others are cleared on the new file
};

// The text files of one dump: each written into a temporary file beside it
// (created 0600), then all flushed and synced, and only then moved in one after the
// other, each with the old file's owner and mode, the directory synced.
class TextDump {
 public:
	TextDump(const CacheSpec &cache, std::span<const DumpFile> files) noexcept : cache_(cache), specs_(files) {}
	TextDump(const TextDump &) = delete;
	TextDump &operator=(const TextDump &) = delete;

	// Creates every temporary file; *failed names the one that could not be made.
	Status open(size_t *failed);
	FILE *stream(size_t i) const noexcept { return files_[i].stream(); }
	// Flushes and syncs every file; *failed names the first that failed.
	Status sync(size_t *failed);
	// The identity of file i as written (after sync).
	Status identity(size_t i, FileIdentity *id) const;
	// Moves the files in, in `order`: into the change this process is making
	// (core/file_change.hpp), which moves them in with its other files, or through a
	// change of their own, so that a kill between two of them leaves them finished by
	// the next caller. *failed names the first file that could not be moved in. Stamp
	// the cache before: the files keep their identities when they are moved.
	Status commit(std::span<const int> order, size_t *failed);
	// Removes every temporary file not moved in, a finished one kept beside its text
	// file after a failed rename included: a failed dump then leaves nothing behind.
	void abandon() noexcept;

 private:
	const CacheSpec &cache_;
	std::span<const DumpFile> specs_;
	std::array<AtomicFile, kMaxFiles> files_;
};

// The paths of the live files of a cache (a change names them: a change undone
// removes them, so that they are built again from the text files).
std::vector<std::string> cache_file_paths(const CacheSpec &spec);
// Begins `change` (core/file_change.hpp) with the live files of `caches` and the
// text files `files` (the caches' own text files are added).
Status begin_change(FileChange *change, std::initializer_list<const CacheSpec *> caches,
                    std::initializer_list<const char *> files);

// One dump of the text files behind a cache. The handle must still mirror them
// (verify_current); `fill(out)` writes the open temporary files, syncs them, moves
// them in and stamps the cache. A temporary file that cannot be made is named to
// `on_open_failure(path)` and gives KLIB_ERR_OPEN. Any failure removes what was
// written and forgets the handle's stamps: the text files never took what the cache
// holds, so the next open rebuilds it from them and no later dump writes it.
template <class Fill, class OnOpenFailure>
Status dump_text_files(const CacheSpec &spec, const Files &handle, std::span<const DumpFile> files,
                       Fill fill, OnOpenFailure on_open_failure) {
	if (Status st = verify_current(spec, handle); !st.ok())
		return st;
	TextDump out(spec, files);
	size_t failed = 0;
	Status st = out.open(&failed);
	if (!st.ok()) {
		on_open_failure(files[failed].path);
		st = Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	} else {
		st = fill(out);
	}
	if (!st.ok()) {
		out.abandon();  // also the finished copy a failed rename keeps: its name is unique
		forget_stamps(handle);
	}
	return st;
}

}  // namespace kora::dbcache
