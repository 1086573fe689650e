// cache_stamp.cpp - the stamps that tie a cache file to the text file it mirrors:
// the 32-bit modification time every cache file carries, and beside it a private
// key with the device, inode, size and nanosecond modification time, so that an
// edit within the same second (or a file swapped in with the same time) is seen.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/fd.hpp"
#include "bdb/bdb_internal.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

namespace {

// The private identity key: 15 bytes, no NUL, like the sync time beside it.
constexpr char kIdentityKey[] = "#KORA@SYNC@STAT";
constexpr int kIdentityKeyLength = sizeof kIdentityKey - 1;

// What a failed stat of a text file means to the freshness check.
constexpr int stat_code(int sys_errno) noexcept {
	return code_for_errno(sys_errno,
	                      {{EACCES, KLIB_ERR_PERMISSION},
	                       {ENOMEM, KLIB_ERR_OUT_OF_MEMORY},
	                       {ENOENT, KLIB_ERR_NOT_PRESENT}},
	                      KLIB_ERR_STAT);
}

}  // namespace

FileIdentity identity_of(const struct stat &st) noexcept {
	FileIdentity id;
	id.dev = static_cast<int64_t>(st.st_dev);
	id.ino = static_cast<int64_t>(st.st_ino);
	id.size = static_cast<int64_t>(st.st_size);
	id.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
	id.mtime_nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
	return id;
}

Status identity_of_stream(FILE *stream, FileIdentity *id) {
	struct stat st;
	if (::fstat(fileno(stream), &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	*id = identity_of(st);
	return Status::Ok();
}

Status identity_of_path(const char *path, FileIdentity *id) {
	struct stat st;
	if (::stat(path, &st) != 0) {
		int sys_errno = errno;
		return Status::Fail(stat_code(sys_errno), sys_errno);
	}
	*id = identity_of(st);
	return Status::Ok();
}

bool CacheSpec::may_be_missing(const char *path) const noexcept {
	for (size_t i = 0; i < texts.size(); ++i)
		if ((optional_texts & (1u << i)) != 0 && std::strcmp(texts[i], path) == 0)
			return true;
	return false;
}

namespace {

// The file that is to replace `path` in the change this process is making, or
// `path`: within a change the caches mirror the text files as the change leaves them.
const char *as_changed(const char *path) noexcept {
	const FileChange *change = current_file_change();
	const char *pending = change != nullptr ? change->pending(path) : nullptr;
	return pending != nullptr ? pending : path;
}

}  // namespace

Status identity_of_text(const CacheSpec &spec, const char *path, FileIdentity *id) {
	Status st = identity_of_path(as_changed(path), id);
	if (st.code() == KLIB_ERR_NOT_PRESENT && spec.may_be_missing(path)) {
		*id = FileIdentity{};
		return Status::Ok();
	}
	return st;
}

Status store_stamps(KORABDB *file, const FileIdentity &id) {
	if (Status st = bdb::sync_time_set(*file, static_cast<time_t>(id.mtime_sec)); !st.ok())
		return st;
	return put_value(file, std::string_view(kIdentityKey, kIdentityKeyLength),
	                 std::string_view(reinterpret_cast<const char *>(&id), sizeof id));
}

Status stamps_match(KORABDB *file, const FileIdentity &id, bool *match) {
	*match = false;
	std::string_view stored;
	Status st = get_view(file, std::string_view(kIdentityKey, kIdentityKeyLength), &stored);
	if (!st.ok() || stored.size() != sizeof(FileIdentity))
		return st.code() == KLIB_ERR_NOT_FOUND ? Status::Ok() : st;
	FileIdentity stored_id;
	std::memcpy(&stored_id, stored.data(), sizeof stored_id);
	if (!(stored_id == id))
		return Status::Ok();
	// The 32-bit time beside it, as every reader of the stamps compares it.
	bool same_time = false;
	(void)bdb::sync_time_matches(*file, static_cast<time_t>(id.mtime_sec), &same_time);  // unreadable: stale
	*match = same_time;
	return Status::Ok();
}

void forget_stamps(const Files &handle) noexcept {
	for (size_t i = 0; i < handle.count; ++i) {
		if (handle[i] == nullptr)
			continue;
		Status st = delete_key(handle[i], std::string_view(kIdentityKey, kIdentityKeyLength));
		if (!st.ok() && st.code() != KLIB_ERR_NOT_FOUND)
			KORA_LOG_FAILURE(st, "remove the identity stamp of", "a cache file");
	}
}

// ---- TextReads ------------------------------------------------------------------------

Status TextReads::open(const char *path, FILE **stream) {
	FILE *opened = robust_fopen(as_changed(path), "r");
	bool missing = false;
	if (opened == nullptr && errno == ENOENT && spec_ != nullptr && spec_->may_be_missing(path)) {
		missing = true;  // read as empty
		opened = robust_fopen("/dev/null", "r");
	}
	if (opened == nullptr)
		return Status::FromErrno(KLIB_ERR_OPEN);
	if (find(path) == nullptr) {
		FileIdentity id;
		Status st = missing ? Status::Ok() : identity_of_stream(opened, &id);
		if (st.ok()) {
			try {
				reads_.push_back({path, id});
			} catch (const std::bad_alloc &) {
				st = Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
			}
		}
		if (!st.ok()) {
			std::fclose(opened);
			return st;
		}
	}
	*stream = opened;
	return Status::Ok();
}

const FileIdentity *TextReads::find(const char *path) const noexcept {
	for (const Read &read : reads_)
		if (read.path == path)
			return &read.id;
	return nullptr;
}

Status TextReads::stamp(KORABDB *file, const char *path) const {
	const FileIdentity *id = find(path);
	if (id == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return store_stamps(file, *id);
}

}  // namespace kora::dbcache
