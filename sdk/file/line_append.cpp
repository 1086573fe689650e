// line_append.cpp - appending in place to a file that other processes append to as
// well (a line added by KLIBFileAddLine, a section by ErrKLIBFileAddSection): one
// O_APPEND write per addition under the file's lock, and a cut-back after a failure
// that never removes another writer's text (see file_internal.hpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "file/file_internal.hpp"
#include "lock/lock_table.hpp"

namespace kora::file {

namespace {

// How long an appender waits for the appender before it: they hold the lock for a
// read of the file, one write and its fsync.
constexpr int kAppendLockWaitMs = 30000;

// A caller that is not root takes the flock of the file itself: the lock of root's
// writers is not its to take, and a user's writers keep to the file's own lock.
// When it is held past the wait, or the file system refuses flock, the append goes
// on without it, still whole through O_APPEND.
void lock_own_file(int fd, const char *path) noexcept {
	if (take_flock_within(fd, LOCK_EX, kAppendLockWaitMs) != 1)
		KORA_LOG(LOG_WARNING, "append to %s without its lock: %m", path);
}

}  // namespace

Status Appender::open(const char *path) noexcept {
	try {
		path_ = path;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	// Root's appenders take turns on a lock only root can take, the one the file's
	// settings writers take too, from before they read the file until they wrote:
	// no flock another user holds on the file can stop them or let two of them in.
	const bool root = caller_is_root();
	if (root)
		if (Status st = take_file_lock(path, LOCK_EX, kAppendLockWaitMs, &lock_); !st.ok())
			return st;
	struct stat st_fd;
	if (Status st = open_for_writer(path, O_RDWR | O_APPEND, fd_, &st_fd); !st.ok())
		return st;
	if (!root)
		lock_own_file(fd_.get(), path);
	return keep_secrets_from_others(path, fd_.get(), st_fd);
}

Status Appender::ends_inside_a_line(bool *open_line) noexcept {
	*open_line = false;
	struct stat st_fd;
	char last = '\n';
	if (::fstat(fd_.get(), &st_fd) != 0 ||
	    (st_fd.st_size > 0 && ::pread(fd_.get(), &last, 1, st_fd.st_size - 1) != 1)) {
		Status st = Status::FromErrno(KLIB_ERR_READ);
		KORA_LOG_FAILURE(st, "read the end of", path_.c_str());
		return st;
	}
	*open_line = last != '\n';
	return Status::Ok();
}

Status Appender::append(const std::string &text) noexcept {
	ssize_t written;
	do {
		written = ::write(fd_.get(), text.data(), text.size());
	} while (written < 0 && errno == EINTR);
	Status st;
	if (written < 0) {
		st = Status::FromErrno(KLIB_ERR_WRITE);  // nothing was written
	} else if (static_cast<size_t>(written) < text.size()) {
		st = Status::Fail(KLIB_ERR_WRITE, ENOSPC);  // the disk filled up in the middle
	} else if (::fsync(fd_.get()) != 0) {
		st = Status::FromErrno(KLIB_ERR_WRITE);
	}
	if (!st.ok()) {
		KORA_LOG_FAILURE(st, "append to", path_.c_str());
		// After an O_APPEND write the offset stands at the end of what it wrote.
		off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
		if (written > 0 && end >= written)
			cut_back_own_text(fd_.get(), end - written, end);
	}
	if (fd_.close() != 0 && st.ok()) {
		st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "close", path_.c_str());
	}
	return st;
}

void cut_back_own_text(int fd, off_t start, off_t end) noexcept {
	int saved = errno;
	struct stat st_fd;
	// Shrinking needs no space, so this works on a full disk.
	if (::fstat(fd, &st_fd) == 0 && st_fd.st_size == end && ::ftruncate(fd, start) == 0)
		::fsync(fd);
	errno = saved;
}

}  // namespace kora::file
