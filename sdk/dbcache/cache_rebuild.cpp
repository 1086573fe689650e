// cache_rebuild.cpp - a rebuild with its hand-over: a complete new set of files is
// built in a private directory beside the live files ("<prefix>.build.XXXXXX", made
// with mkdtemp) while the cache's lock is held, moved over the live files with
// rename, and the files it replaced are marked deprecated, so every process that
// still holds them reopens the live ones at its next check. What a killed build left
// is removed by the next one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <syslog.h>
#include <vector>

#include "bdb/bdb_internal.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

namespace {

// Removes every file of the new set (a failed build leaves nothing behind).
void remove_new_set(const CacheSpec &spec, const std::string &prefix) {
	for (const FileSpec &file : spec.files) {
		std::string path = file_path(prefix.c_str(), file);
		(void)::unlink(path.c_str());  // best effort: the next rebuild removes it first anyway
	}
}

// Gives each new file its mode and writes it out of the library's memory, so a full
// device shows before anything is moved in.
Status finish_new_set(const CacheSpec &spec, const Files &files) {
	for (size_t i = 0; i < spec.files.size(); ++i) {
		if (Status st = bdb::set_file_mode(*files[i], spec.files[i].mode); !st.ok())
			return st;
		if (Status st = bdb::sync_file(*files[i]); !st.ok())
			return st;
	}
	return Status::Ok();
}

// Creates, fills and finishes the new set. Any failure removes it.
Status build_new_set(const CacheSpec &spec, const std::string &build_prefix, CacheSet *set) {
	Status st = create_fresh(spec, build_prefix, set);
	if (st.ok())
		st = spec.build(set->files());
	if (st.ok())
		st = finish_new_set(spec, set->files());
	if (!st.ok()) {
		set->close();
		remove_new_set(spec, build_prefix);
	}
	return st;
}

// The live files that exist now, opened so that they can be marked once replaced.
// A file that cannot be opened is being replaced anyway and is left out.
CacheSet open_old_set(const CacheSpec &spec, const char *prefix) {
	CacheSet old(spec.files.size());
	for (size_t i = 0; i < spec.files.size(); ++i) {
		std::string path = file_path(prefix, spec.files[i]);
		if (::access(path.c_str(), F_OK) == 0)
			(void)bdb::open_complete_file(path.c_str(), spec.files[i].duplicates, &old.at(i));  // may be gone
	}
	return old;
}

void mark_old(const CacheSet &old, size_t count, const CacheSpec &spec, size_t moved) noexcept {
	for (size_t k = 0; k < moved && k < count; ++k) {
		size_t i = static_cast<size_t>(spec.rename_order[k]);
		if (old.files()[i] != nullptr)
			(void)bdb::deprecated_set(*old.files()[i], 1);  // a holder that misses it sees new stamps
	}
}

// Moves the new files over the live ones in the rename order; the files already
// moved stay moved when one fails (the next check sees the mix by its stamps).
Status move_in(const CacheSpec &spec, const std::string &build_prefix, const char *prefix,
               size_t *moved) {
	for (*moved = 0; *moved < spec.rename_order.size(); ++*moved) {
		const FileSpec &file = spec.files[static_cast<size_t>(spec.rename_order[*moved])];
		std::string from = file_path(build_prefix.c_str(), file), to = file_path(prefix, file);
		if (::rename(from.c_str(), to.c_str()) != 0) {
			int sys_errno = errno;
			if (spec.log_rename_failure)
				KORA_LOG_ERR("rename(%s, %s) = (%d)/%m",
				       from.c_str(), to.c_str(), sys_errno);
			return Status::Fail(sys_errno == EACCES ? KLIB_ERR_PERMISSION : KLIB_ERR_RENAME, sys_errno);
		}
	}
	return Status::Ok();
}

// Removes the files in a build directory and the directory, never following a link.
void remove_build_dir(const std::string &path) noexcept {
	int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (dir < 0)
		return;
	if (DIR *listing = ::fdopendir(dir)) {
		while (const struct dirent *entry = ::readdir(listing))
			if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
				(void)::unlinkat(::dirfd(listing), entry->d_name, 0);  // best effort: the next build tries again
		::closedir(listing);
	} else {
		::close(dir);
	}
	(void)::rmdir(path.c_str());
}

// The private directory of one build; removed with whatever is left in it.
class BuildDir {
 public:
	BuildDir() noexcept = default;
	BuildDir(const BuildDir &) = delete;
	BuildDir &operator=(const BuildDir &) = delete;
	~BuildDir() {
		if (!path_.empty())
			remove_build_dir(path_);
	}
	// mkdtemp beside the live files: KLIB_ERR_OPEN with errno.
	Status make(const char *prefix) {
		std::string pattern = std::string(prefix) + kBuildDirSuffix + "XXXXXX";
		if (::mkdtemp(pattern.data()) == nullptr) {
			Status st = Status::FromErrno(KLIB_ERR_OPEN);
			KORA_LOG_FAILURE(st, "make the build directory", pattern.c_str());
			return st;
		}
		path_ = std::move(pattern);
		return Status::Ok();
	}
	// The prefix of the new files inside: the directory and the live prefix's name.
	std::string prefix_in(const char *prefix) const {
		const char *slash = std::strrchr(prefix, '/');
		return path_ + "/" + (slash != nullptr ? slash + 1 : prefix);
	}

 private:
	std::string path_;
};

// Removes what killed builds of this cache left: the build directories of this
// user. The caller holds the cache's lock exclusively, so no build of it runs.
void remove_stale_builds(const char *prefix) {
	std::string live(prefix);
	size_t slash = live.rfind('/');
	std::string dir = slash == std::string::npos ? "." : live.substr(0, slash + 1);
	std::string stem = live.substr(slash == std::string::npos ? 0 : slash + 1) + kBuildDirSuffix;
	DIR *listing = ::opendir(dir.c_str());
	if (listing == nullptr)
		return;
	std::vector<std::string> stale;
	while (const struct dirent *entry = ::readdir(listing))
		if (std::string_view(entry->d_name).starts_with(stem))
			stale.push_back(dir + entry->d_name);
	::closedir(listing);
	for (const std::string &path : stale) {
		struct stat st;
		if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
			remove_build_dir(path);
	}
}

}  // namespace

Status rebuild_cache(const CacheSpec &spec, const char *prefix) {
	CacheLock lock;
	if (Status st = lock.take(prefix, LOCK_EX); !st.ok())
		return st;
	if (live_cache_current(spec, prefix))
		return Status::Ok();  // another process rebuilt it while this one waited
	std::string build_prefix;
	BuildDir build_dir;
	try {
		remove_stale_builds(prefix);
		if (Status st = build_dir.make(prefix); !st.ok())
			return st;
		build_prefix = build_dir.prefix_in(prefix);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	CacheSet fresh;
	if (Status st = build_new_set(spec, build_prefix, &fresh); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	CacheSet old = open_old_set(spec, prefix);
	size_t moved = 0;
	Status st = move_in(spec, build_prefix, prefix, &moved);
	mark_old(old, spec.files.size(), spec, moved);
	fresh.close();
	if (!st.ok())
		remove_new_set(spec, build_prefix);  // what was not moved in
	return st;
}

}  // namespace kora::dbcache
