// file_lock.cpp - locks only root can take for files that are not in the lock
// table: a cache's build lock in /tmp/lock, and the lock that stands for any file
// that root's writers take turns on (an appended settings file, a database file
// being opened, the auto-block list), whoever else can open that file.
//
// A flock on the file itself would do for root's writers alone, but any user who
// can read the file can take it too and keep it. So the lock is a file of its own,
// root's 0600 in a directory only root writes: "<file>.lock" beside the file, as
// the file's settings writers take it (settings_file.hpp), or, for a file in a
// directory others may write in (where that name could be planted), a file of
// /tmp/lock named after the directory's identity and the file's name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_change.hpp"
#include "core/report.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

// FNV-1a: a file's name in a lock name of fixed length, whatever its length.
uint64_t name_hash(const char *name) noexcept {
	uint64_t hash = 14695981039346656037ULL;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p)
		hash = (hash ^ *p) * 1099511628211ULL;
	return hash;
}

// The lock in /tmp/lock of the file `name` of the directory `st`.
std::string lock_name_in_lock_dir(const struct stat &st, const char *name) {
	char buf[96];
	std::snprintf(buf, sizeof buf, "file.%" PRIxMAX ".%" PRIxMAX ".%016" PRIx64,
	              static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino), name_hash(name));
	return buf;
}

}  // namespace

Status take_lock_in_dir(const char *name, int operation, int wait_ms, SettingsLock *lock) noexcept {
	LockDirRef dir;
	if (Status st = dir.open(); !st.ok())
		return st;
	return lock->take_at(dir.fd(), kLockDir, name, operation, wait_ms);
}

Status take_file_lock_unsettled(const char *path, int operation, int wait_ms, SettingsLock *lock) noexcept {
	if (!caller_is_root())
		return Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	try {
		const std::string lock_path = settings_lock_path(path);
		const std::string dir_path = directory_of(lock_path);
		const size_t slash = lock_path.rfind('/');
		const std::string name = slash == std::string::npos ? lock_path : lock_path.substr(slash + 1);
		UniqueFd dir(robust_open(dir_path.c_str(), O_RDONLY | O_DIRECTORY));
		// A folder that is not there holds no file to guard, and none can be made in
		// it by a writer that takes this lock first: nothing to hold.
		if (!dir && errno == ENOENT)
			return Status::Ok();
		struct stat st{};
		if (!dir || fstat(dir.get(), &st) != 0) {
			Status failed = Status::FromErrno(KLIB_ERR_OPEN);
			KORA_LOG_FAILURE(failed, "open the directory of", path);
			return failed;
		}
		if (only_root_writes(st))
			return lock->take_at(dir.get(), dir_path.c_str(), name.c_str(), operation, wait_ms);
		return take_lock_in_dir(lock_name_in_lock_dir(st, name.c_str()).c_str(), operation, wait_ms, lock);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

namespace {

// Whether the file `path` takes the lock of a file a change of several files may
// name (the rsync daemon's files, the FTP chroot list).
bool is_change_file(const char *path) {
	const std::string lock_path = settings_lock_path(path);
	for (const char *file : kChangeFileLocks)
		if (lock_path == settings_lock_path(file))
			return true;
	return false;
}

}  // namespace

Status take_file_lock(const char *path, int operation, int wait_ms, SettingsLock *lock) noexcept {
	auto take = [&] { return take_file_lock_unsettled(path, operation, wait_ms, lock); };
	try {
		// A writer of a file a pending change names finishes or undoes it first.
		if (operation == LOCK_EX && is_change_file(path))
			return take_settled(take, [&] { lock->release(); });
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return take();
}

Status take_change_file_lock(SettingsLock *lock, const char *path) noexcept {
	return take_file_lock(path, LOCK_EX, kSettingsLockWaitMs, lock);
}

}  // namespace kora
