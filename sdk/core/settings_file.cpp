// settings_file.cpp - a settings file's root-only lock and its owner and mode (see
// settings_file.hpp for the rules).
#include "core/settings_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace kora {

namespace {

// Rounds of "open, find it is not root's own, replace it" before giving up: only
// another root process could keep putting a bad file back.
constexpr int kReplaceRounds = 3;

int64_t now_ms() noexcept {
	struct timespec ts{};
	::clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A lock file nobody but root can open: a regular file of uid 0 without group or
// other permission bits, and no second name (a link another user could reach).
bool is_roots_own(const struct stat &st) noexcept {
	return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0 && st.st_nlink == 1;
}

bool same_file(const struct stat &a, const struct stat &b) noexcept {
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the name `path` while it still names the file `seen` (a link, or a file
// of another owner or mode), so that the next open creates root's own.
void remove_if_unchanged(const char *path, const struct stat &seen) noexcept {
	struct stat now{};
	if (::lstat(path, &now) == 0 && same_file(now, seen))
		::unlink(path);
}

Status open_failure(const char *lock_path) noexcept {
	const int code = errno == EACCES || errno == EPERM ? KLIB_ERR_PERMISSION : KLIB_ERR_OPEN;
	Status st = Status::FromErrno(code);
	KORA_LOG_FAILURE(st, "open", lock_path);
	return st;
}

// Opens (creating) root's lock file `lock_path` into `fd`; a file at the name that
// is not root's own is replaced first (by root; anyone else is refused).
Status open_lock_file(const char *lock_path, UniqueFd &fd) noexcept {
	for (int round = 0; round < kReplaceRounds; ++round) {
		fd = UniqueFd(robust_open(lock_path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
		struct stat st{};
		if (!fd) {
			if (errno != ELOOP || ::geteuid() != 0 || ::lstat(lock_path, &st) != 0)
				return open_failure(lock_path);
			remove_if_unchanged(lock_path, st);  // a link at the lock's name
			continue;
		}
		if (::fstat(fd.get(), &st) != 0) {
			Status status = Status::FromErrno(KLIB_ERR_STAT);
			KORA_LOG_FAILURE(status, "fstat", lock_path);
			return status;
		}
		if (is_roots_own(st))
			return Status::Ok();
		fd = UniqueFd();
		if (::geteuid() != 0) {
			Status status = Status::Fail(KLIB_ERR_PERMISSION, EACCES);
			KORA_LOG_FAILURE(status, "open", lock_path);
			return status;
		}
		remove_if_unchanged(lock_path, st);
	}
	Status st = Status::Fail(KLIB_ERR_OPEN, EEXIST);
	KORA_LOG_FAILURE(st, "replace", lock_path);
	return st;
}

// True while `fd` is still the file named `lock_path`: a lock taken on a file that
// was replaced since it was opened guards nothing.
bool still_named(const char *lock_path, int fd) noexcept {
	struct stat by_fd{};
	struct stat by_name{};
	return ::fstat(fd, &by_fd) == 0 && ::lstat(lock_path, &by_name) == 0 &&
	       same_file(by_fd, by_name);
}

// Polls the flock until it is taken or `deadline` passes: 1 taken, 0 not in time,
// -1 a failure other than "held by another" (errno set).
int poll_flock(int fd, int operation, int64_t deadline) noexcept {
	for (;;) {
		if (::flock(fd, operation | LOCK_NB) == 0)
			return 1;
		if (errno != EWOULDBLOCK && errno != EINTR)
			return -1;
		if (now_ms() >= deadline)
			return 0;
		::usleep(1000);
	}
}

}  // namespace

std::string settings_lock_path(const char *path) { return std::string(path) + ".lock"; }

Status SettingsLock::take(const char *path, int operation, int wait_ms) noexcept {
	try {
		return take_file(settings_lock_path(path).c_str(), operation, wait_ms);
	} catch (...) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

Status SettingsLock::take_file(const char *lock_path, int operation, int wait_ms) noexcept {
	release();
	const int64_t deadline = now_ms() + wait_ms;
	for (;;) {
		UniqueFd fd;
		Status opened = open_lock_file(lock_path, fd);
		// On a file system mounted read-only nobody can replace the file: there is
		// no writer to take turns with, and the writer's own failure tells the rest.
		if (opened.sys_errno() == EROFS)
			return Status::Ok();
		if (!opened.ok())
			return opened;
		const int taken = poll_flock(fd.get(), operation, deadline);
		if (taken == 1 && still_named(lock_path, fd.get())) {
			fd_ = std::move(fd);
			return Status::Ok();
		}
		if (taken != 1 || now_ms() >= deadline) {
			Status st = taken < 0 ? Status::FromErrno(KLIB_ERR_LOCK_TIMEOUT)
			                      : Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EWOULDBLOCK);
			KORA_LOG_FAILURE(st, "flock", lock_path);
			return st;
		}
		// Replaced while we waited: take the file that bears the name now.
	}
}

namespace {

// Creates the missing `path` empty with `attrs`; Ok also when another process made
// it first (it is settled by the caller).
Status create_empty(const char *path, const FileAttributes &attrs) noexcept {
	AtomicFile out;
	Status st = out.open(path, attrs);
	if (st.ok())
		st = out.commit(Placement::kCreateOnly);
	if (st.code() == KLIB_ERR_RENAME && st.sys_errno() == EEXIST)
		return Status::Ok();
	return st;
}

Status set_attributes(int fd, const char *path, const struct stat &st,
                      const FileAttributes &attrs) noexcept {
	if (attrs.set_owner && (st.st_uid != attrs.uid || st.st_gid != attrs.gid) &&
	    ::fchown(fd, attrs.uid, attrs.gid) != 0) {
		Status status = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(status, "fchown", path);
		return status;
	}
	// fchown may clear set-id bits; the mode is set after it.
	if ((st.st_mode & 07777) != (attrs.mode & 07777) && ::fchmod(fd, attrs.mode & 07777) != 0) {
		Status status = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(status, "fchmod", path);
		return status;
	}
	return Status::Ok();
}

}  // namespace

Status settle_file_mode(const char *path, const FileAttributes &attrs, bool create) noexcept {
	for (int round = 0; round < 2; ++round) {
		// The file the name leads to, as its writers open it (a settings file lies in a
		// directory only root writes); never waiting on a FIFO.
		UniqueFd fd(robust_open(path, O_RDONLY | O_NONBLOCK));
		if (!fd) {
			if (errno != ENOENT) {
				Status st = Status::FromErrno(KLIB_ERR_OPEN);
				KORA_LOG_FAILURE(st, "open", path);
				return st;
			}
			if (!create)
				return Status::Ok();
			if (Status st = create_empty(path, attrs); !st.ok())
				return st;
			continue;  // settle what is there now
		}
		struct stat st{};
		if (::fstat(fd.get(), &st) != 0) {
			Status status = Status::FromErrno(KLIB_ERR_STAT);
			KORA_LOG_FAILURE(status, "fstat", path);
			return status;
		}
		if (!S_ISREG(st.st_mode)) {
			Status status = Status::Fail(KLIB_ERR_OPEN, EINVAL);
			KORA_LOG_FAILURE(status, "open (not a regular file)", path);
			return status;
		}
		return set_attributes(fd.get(), path, st, attrs);
	}
	Status st = Status::Fail(KLIB_ERR_OPEN, ENOENT);
	KORA_LOG_FAILURE(st, "create", path);
	return st;
}

}  // namespace kora
