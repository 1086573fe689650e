// cache_open.cpp - opening the live files of a cache, and creating the new set a
// build fills.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bdb/bdb_internal.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

namespace {

// True when what stands at `path` is no cache file of this user's: a link, something
// other than a regular file, or another user's file. Such a thing was planted (the
// caches live in /tmp); the rebuild's rename replaces it without following it.
bool is_planted(const std::string &path) noexcept {
	struct stat st;
	if (::lstat(path.c_str(), &st) != 0)
		return false;
	return !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid());
}

// Opens the existing files at `prefix` in the open order. A file that is missing,
// holds no btree or was planted sets *need_build (the set is then closed); any other
// failure is logged and returned.
Status open_existing(const CacheSpec &spec, const char *prefix, FileMask mask, CacheSet *set, bool *need_build) {
	*need_build = false;
	for (int i : spec.open_order) {
		if ((mask & file_bit(static_cast<size_t>(i))) == 0)
			continue;
		const FileSpec &file = spec.files[static_cast<size_t>(i)];
		std::string path = file_path(prefix, file);
		Status opened = bdb::open_complete_file(path.c_str(), file.duplicates, &set->at(static_cast<size_t>(i)));
		if (opened.ok())
			continue;
		int code = opened.code();
		set->close();
		if (code == KLIB_ERR_NO_SUCH_FILE || code == KLIB_ERR_INVALID_ARGUMENT || is_planted(path)) {
			*need_build = true;
			return Status::Ok();
		}
		KORA_LOG_ERR("KORABDbOpen [%s] failed. koraerr=0x%04X", path.c_str(), static_cast<unsigned>(code));
		return opened;
	}
	return Status::Ok();
}

// Opens the live files under the shared lock, so that no rebuild moves files in
// while they are opened one after the other.
Status open_locked(const CacheSpec &spec, const char *prefix, FileMask mask, CacheSet *set, bool *need_build) {
	CacheLock lock;
	if (Status st = lock.take(prefix, LOCK_SH); !st.ok())
		return st;
	return open_existing(spec, prefix, mask, set, need_build);
}

}  // namespace

FileMask mask_of(const Files &handle) noexcept {
	FileMask mask = 0;
	for (size_t i = 0; i < handle.count; ++i)
		if (handle[i] != nullptr)
			mask |= file_bit(i);
	return mask;
}

Status open_cache(const CacheSpec &spec, const char *prefix, CacheSet *out, bool *built, FileMask mask) {
	CacheSet set(spec.files.size());
	bool need_build = false;
	Status st = open_locked(spec, prefix, mask, &set, &need_build);
	*built = false;
	if (st.ok() && need_build) {
		st = rebuild_cache(spec, prefix);
		if (st.ok())
			st = open_locked(spec, prefix, mask, &set, &need_build);
		if (st.ok() && need_build) {  // deleted again from outside
			st = Status::Fail(KLIB_ERR_NO_SUCH_FILE, ENOENT);
			KORA_LOG_ERR("KORABDbOpen [%s] failed. koraerr=0x%04X", prefix, static_cast<unsigned>(st.code()));
		}
		*built = st.ok();
	}
	if (st.ok())
		*out = std::move(set);
	return st;
}

Status create_fresh(const CacheSpec &spec, const std::string &prefix, CacheSet *out) {
	CacheSet set(spec.files.size());
	for (const FileSpec &file : spec.files) {
		std::string path = file_path(prefix.c_str(), file);
		if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
			Status st = Status::FromErrno(KLIB_ERR_OPEN);
			KORA_LOG_FAILURE(st, "remove the leftover", path.c_str());
			return st;
		}
	}
	for (int i : spec.open_order) {
		const FileSpec &file = spec.files[static_cast<size_t>(i)];
		std::string path = file_path(prefix.c_str(), file);
		// O_EXCL: the file is ours from its first byte, whoever planted one meanwhile.
		Status st = bdb::open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, file.duplicates,
		                           &set.at(static_cast<size_t>(i)));
		if (st.ok())
			st = bdb::deprecated_set(*set.at(static_cast<size_t>(i)), 0);
		if (!st.ok()) {
			KORA_LOG_ERR("KORABDbOpen [%s] failed. koraerr=0x%04X", path.c_str(), static_cast<unsigned>(st.code()));
			return st;
		}
	}
	*out = std::move(set);
	return Status::Ok();
}

}  // namespace kora::dbcache
