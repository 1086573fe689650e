// autoblock_file_open.cpp - AutoBlockIFileOpen: the auto-block list opened and held
// under a flock of its own, retried while another process holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "autoblock/autoblock_internal.hpp"
#include "core/export.hpp"

namespace kora::autoblock {

namespace {

constexpr int kAttempts = 30;

// Opens the file; one that gets created gets mode 0644 whatever the umask, which is
// cleared for the open alone and put back at once (everybody reads a list, only
// its owner writes it).
int open_list(const char *path, int open_flags) noexcept {
	if ((open_flags & O_CREAT) == 0)
		return robust_open(path, open_flags);
	const mode_t mask = ::umask(0);
	const int fd = robust_open(path, open_flags, 0644);
	const int saved = errno;
	::umask(mask);
	errno = saved;
	return fd;
}

// One try: Ok with the locked descriptor in `fd`; KLIB_ERR_NO_SUCH_FILE for a
// missing file (no retry); any other failure to retry, with its errno.
Status try_open(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept {
	UniqueFd opened(open_list(path, open_flags));
	if (!opened)
		return Status::FromErrno(errno == ENOENT ? KLIB_ERR_NO_SUCH_FILE : KLIB_ERR_OPEN);
	int rc;
	do {
		rc = ::flock(opened.get(), lock_op);
	} while (rc != 0 && errno == EINTR);
	if (rc != 0)
		return Status::FromErrno(KLIB_ERR_LOCK_TIMEOUT);
	fd = std::move(opened);
	return Status::Ok();
}

}  // namespace

Status open_locked(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept {
	if (path == nullptr || open_flags < 0 || lock_op < 0)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	Status st;
	for (int attempt = 0; attempt < kAttempts; ++attempt) {
		st = try_open(path, open_flags, lock_op, fd);
		if (st.ok() || st.code() == KLIB_ERR_NO_SUCH_FILE)
			return st;
		::sleep(1);
	}
	KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "Open and lock [%s] failed exceeds try count for %d(%m)",
	               path, st.sys_errno());
	return Status::Fail(KLIB_ERR_LOCK_TIMEOUT, st.sys_errno());
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int AutoBlockIFileOpen(const char *szPath, int iOpenFlags, int iLockOp) {
	kora::UniqueFd fd;
	kora::Status st = kora::autoblock::open_locked(szPath, iOpenFlags, iLockOp, fd);
	return st.ok() ? fd.release() : KORA_FAIL(st);
}
