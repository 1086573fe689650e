// text_dump.cpp - writing a cache's text files back: every file into a temporary
// file beside it, all of them flushed and synced before the first one is moved in,
// each moved in with the old file's owner and mode (see TextDump in dbcache_internal.hpp).
//
// Each temporary file is held by its writer while it lives (core/atomic_file.hpp). A
// dump killed part way leaves its temporary files ("/etc/shadow.kora-tmp.XXXXXX",
// password hashes and all) with no holder: the next dump of the same file removes
// them, and never a temporary file another writer (the update's own rewrite of
// /etc/passwd) still holds, nor a file of another name (an administrator's
// "/etc/shadow.before").
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>
#include <cstring>
#include <string>
#include <vector>

#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

namespace {

// The owner and mode the new file gets: those of the file it replaces (others'
// bits cleared for a file that holds secrets); a file that did not exist gets
// root's 0644, or 0600 for secrets.
FileAttributes attributes_for(const DumpFile &file) noexcept {
	struct stat st;
	mode_t others = file.secret ? static_cast<mode_t>(S_IRWXO) : 0;
	if (::stat(file.path, &st) == 0) {
		FileAttributes attrs = FileAttributes::like(st);
		attrs.mode &= ~others;
		return attrs;
	}
	return FileAttributes::owned(::geteuid(), ::getegid(), file.secret ? 0600 : 0644);
}

}  // namespace

Status TextDump::open(size_t *failed) {
	// The temporaries killed dumps left, all looked for before the first new one is
	// made: a folder holding several of the files is listed once.
	std::array<const char *, kMaxFiles> paths{};
	for (size_t i = 0; i < specs_.size(); ++i)
		paths[i] = specs_[i].path;
	remove_stale_temporaries(std::span<const char *const>(paths.data(), specs_.size()));
	for (size_t i = 0; i < specs_.size(); ++i) {
		Status st = files_[i].open(specs_[i].path, attributes_for(specs_[i]));
		if (!st.ok()) {
			*failed = i;
			for (size_t j = 0; j <= i; ++j)
				files_[j].abandon();
			return st;
		}
	}
	return Status::Ok();
}

Status TextDump::sync(size_t *failed) {
	for (size_t i = 0; i < specs_.size(); ++i) {
		errno = 0;
		// A write that failed earlier leaves the error flag even when nothing is
		// left to flush.
		if (std::ferror(files_[i].stream()) != 0 || std::fflush(files_[i].stream()) != 0 ||
		    ::fsync(files_[i].fd()) != 0) {
			*failed = i;
			return Status::Fail(KLIB_ERR_WRITE, errno != 0 ? errno : EIO);
		}
	}
	return Status::Ok();
}

Status TextDump::identity(size_t i, FileIdentity *id) const {
	struct stat st;
	if (::fstat(files_[i].fd(), &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	*id = identity_of(st);
	return Status::Ok();
}

Status TextDump::commit(std::span<const int> order, size_t *failed) {
	for (int i : order)
		if (Status st = files_[static_cast<size_t>(i)].finish(); !st.ok()) {
			*failed = static_cast<size_t>(i);
			return st;
		}
	FileChange own;
	FileChange *change = current_file_change();
	const bool joined = change != nullptr;
	if (!joined) {
		std::vector<std::string> texts;
		for (const DumpFile &file : specs_)
			texts.emplace_back(file.path);
		own.touches(cache_file_paths(cache_), std::move(texts));
		change = &own;
	}
	for (int i : order)
		if (Status st = change->add(files_[static_cast<size_t>(i)]); !st.ok()) {
			*failed = static_cast<size_t>(i);
			return st;
		}
	if (joined)
		return Status::Ok();  // moved in when the change commits
	Status st = own.commit();
	for (int i : order)
		if (!st.ok() && own.failed(specs_[static_cast<size_t>(i)].path)) {
			*failed = static_cast<size_t>(i);
			break;
		}
	return st;
}

std::vector<std::string> cache_file_paths(const CacheSpec &spec) {
	std::vector<std::string> paths;
	for (const FileSpec &file : spec.files)
		paths.push_back(file_path(spec.live_prefix, file));
	return paths;
}

Status begin_change(FileChange *change, std::initializer_list<const CacheSpec *> caches,
                    std::initializer_list<const char *> files) {
	std::vector<std::string> cache_paths, texts;
	for (const CacheSpec *cache : caches) {
		for (std::string &path : cache_file_paths(*cache))
			cache_paths.push_back(std::move(path));
		for (const char *text : cache->texts)
			texts.emplace_back(text);
	}
	for (const char *file : files)
		texts.emplace_back(file);
	return change->begin(std::move(cache_paths), std::move(texts));
}

void TextDump::abandon() noexcept {
	for (size_t i = 0; i < specs_.size(); ++i)
		files_[i].abandon();
}

}  // namespace kora::dbcache
