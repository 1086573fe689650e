// autoblock_file_open.cpp - AutoBlockIFileOpen and AutoBlockIFileClose: a list
// opened and held under its locks until it is closed.
//
// The list is readable by everybody, and a flock on it can be taken and kept by
// anyone who can open it. Root's callers therefore hold the list's root-only locks
// instead (autoblock_internal.hpp), from the open to AutoBlockIFileClose: a reader
// the openers' lock as it asks (never one an add waits for: an add replaces the
// list whole, and the reader keeps the list it opened); an open for writing under
// LOCK_EX, which may change the list in place through its descriptor, the openers'
// lock and then the writers' lock, both exclusive. The descriptor returned is the
// list's, and the locks stay with it in a table of this process's open lists. A
// caller that is not root takes the flock of the list itself, as before, tried up to
// 30 times a second apart.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "autoblock/autoblock_internal.hpp"
#include "core/export.hpp"
#include "core/mutex.hpp"
#include "lock/lock_table.hpp"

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

// ---- The locks of the lists this process holds open ---------------------------------

// The locks an open holds; released writers' first, the reverse of their taking.
struct ListLocks {
	SettingsLock openers;
	SettingsLock writers;
};

struct OpenList {
	int fd;
	std::unique_ptr<ListLocks> locks;
};

NoThrowMutex g_open_lists_mutex;

std::vector<OpenList> &open_lists() noexcept {
	static std::vector<OpenList> lists;
	return lists;
}

// Takes out the locks that stay with the descriptor `fd` until it is closed.
std::unique_ptr<ListLocks> take_out_locks(int fd) noexcept {
	std::lock_guard<NoThrowMutex> guard(g_open_lists_mutex);
	std::vector<OpenList> &lists = open_lists();
	for (size_t i = 0; i < lists.size(); ++i)
		if (lists[i].fd == fd) {
			std::unique_ptr<ListLocks> locks = std::move(lists[i].locks);
			lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(i));
			return locks;
		}
	return nullptr;
}

// Keeps `locks` with `fd`. Locks left with a descriptor number that was closed
// without AutoBlockIFileClose are released first: the number is this descriptor's now.
Status keep_locks(int fd, std::unique_ptr<ListLocks> locks) noexcept {
	(void)take_out_locks(fd);
	std::lock_guard<NoThrowMutex> guard(g_open_lists_mutex);
	try {
		open_lists().push_back(OpenList{fd, std::move(locks)});
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

// The lock operation a request asks for: shared, exclusive, or none (an unlock or
// no operation takes nothing).
int lock_kind(int lock_op) noexcept {
	if ((lock_op & LOCK_EX) != 0)
		return LOCK_EX;
	return (lock_op & LOCK_SH) != 0 ? LOCK_SH : 0;
}

// One try: Ok with the descriptor in `fd`; KLIB_ERR_NO_SUCH_FILE for a missing file
// (no retry); any other failure to retry, with its errno. `lock_op` is the flock a
// caller that is not root takes on the list; 0 for none.
Status try_open(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept {
	UniqueFd opened(open_list(path, open_flags));
	if (!opened)
		return Status::FromErrno(errno == ENOENT ? KLIB_ERR_NO_SUCH_FILE : KLIB_ERR_OPEN);
	int rc = 0;
	if (lock_op != 0)
		do {
			rc = ::flock(opened.get(), lock_op);
		} while (rc != 0 && errno == EINTR);
	if (rc != 0)
		return Status::FromErrno(KLIB_ERR_LOCK_TIMEOUT);
	fd = std::move(opened);
	return Status::Ok();
}

Status open_with_retries(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept {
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

// Whether an open under the lock `kind` is a writer's: exclusive, with a descriptor
// that can change the list in place.
bool is_writers_open(int open_flags, int kind) noexcept {
	return kind == LOCK_EX && ((open_flags & O_ACCMODE) != O_RDONLY || (open_flags & O_TRUNC) != 0);
}

// Root's locks of an open: the openers' lock as asked, then for a writer's open the
// writers' lock. KLIB_ERR_PERMISSION, else KLIB_ERR_LOCK_TIMEOUT whatever kept them.
Status take_open_locks(const char *path, int open_flags, int lock_op, ListLocks &locks) noexcept {
	const int kind = lock_kind(lock_op);
	if (kind == 0)
		return Status::Ok();
	Status st = take_openers_lock(path, kind, &locks.openers);
	if (st.ok() && is_writers_open(open_flags, kind))
		st = take_writers_lock(path, &locks.writers);
	if (st.ok())
		return st;
	KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "Open and lock [%s] failed exceeds try count for %d(%m)",
	               path, st.sys_errno());
	return st.code() == KLIB_ERR_PERMISSION ? st : Status::Fail(KLIB_ERR_LOCK_TIMEOUT, st.sys_errno());
}

// Root's open: the list's root-only locks first, then the list, without its flock.
Status open_as_root(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept {
	std::unique_ptr<ListLocks> locks(new (std::nothrow) ListLocks);
	if (!locks)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	if (Status st = take_open_locks(path, open_flags, lock_op, *locks); !st.ok())
		return st;
	if (Status st = open_with_retries(path, open_flags, 0, fd); !st.ok())
		return st;
	if (Status st = keep_locks(fd.get(), std::move(locks)); !st.ok()) {
		fd.close();
		return st;
	}
	return Status::Ok();
}

}  // namespace

Status open_locked(const char *path, int open_flags, int lock_op, UniqueFd &fd) noexcept {
	if (path == nullptr || open_flags < 0 || lock_op < 0)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (caller_is_root())
		return open_as_root(path, open_flags, lock_op, fd);
	return open_with_retries(path, open_flags, lock_op, fd);
}

void close_locked(int fd) noexcept {
	if (fd < 0)
		return;
	std::unique_ptr<ListLocks> locks = take_out_locks(fd);
	// Root's lists hold their locks apart from the list: the list's own flock is only
	// a caller's that is not root.
	if (!locks && ::flock(fd, LOCK_UN) != 0)
		KORA_LOG_ERR("Fail to unlock autoblock file, errno=[%d/%m]", errno);
	// close(2) is not retried: the descriptor is gone whatever it answers.
	::close(fd);
	// The locks go after the list is closed: the next holder finds it whole.
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int AutoBlockIFileOpen(const char *szPath, int iOpenFlags, int iLockOp) {
	kora::UniqueFd fd;
	kora::Status st = kora::autoblock::open_locked(szPath, iOpenFlags, iLockOp, fd);
	return st.ok() ? fd.release() : KORA_FAIL(st);
}

extern "C" KORA_EXPORT void AutoBlockIFileClose(int fd) { kora::autoblock::close_locked(fd); }
