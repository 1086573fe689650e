// lock_check_dir.cpp - makes sure /tmp/lock/ and every lock file exist before a
// lock is taken. Nothing here follows a symbolic link planted at a lock path: a
// link or other non-regular file where a lock file belongs makes the check fail
// instead of creating or truncating whatever the link points to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/report.hpp"
#include "lock/lock_table.hpp"

namespace {

// Creates the lock directory when it is missing: 0, or -1 with 0x0C00. The mode
// is set with chmod afterwards so it does not depend on the umask. An existing
// directory is not changed; a symbolic link there is not a directory.
int ensure_lock_dir() {
	struct stat st;
	if (lstat(kora::kLockDir, &st) == 0 && S_ISDIR(st.st_mode))
		return 0;
	if (mkdir(kora::kLockDir, 0700) != 0 || chmod(kora::kLockDir, 0755) != 0) {
		KORA_SET_ERROR(KLIB_ERR_LOCK_DIR);
		return -1;
	}
	return 0;
}

// Creates one empty lock file unless a regular file is there: 0, or -1 with
// 0x0900. O_NOFOLLOW refuses a planted link; O_NONBLOCK keeps a planted FIFO from
// blocking the open; no O_TRUNC, the file is never written.
int ensure_lock_file(const char *path) {
	struct stat st;
	if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
		return 0;
	kora::UniqueFd fd(kora::robust_open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666));
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	return 0;
}

}  // namespace

extern "C" {

KORA_EXPORT int KLIBFileLockCheckDir(void) {
	if (ensure_lock_dir() != 0)
		return -1;
	for (KLIBLOCKENTRY *entry = kora::lock_table(); entry->uMask != 0; ++entry) {
		if (ensure_lock_file(entry->szPath) != 0)
			return -1;
	}
	return 0;
}

}  // extern "C"
