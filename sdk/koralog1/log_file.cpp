// log_file.cpp - a log file held open under its own exclusive flock, and its
// header: the magic, the start and the end offset.
//
// The lock is taken with non-blocking attempts for 10 seconds (the span of eleven
// attempts a second apart), a few milliseconds apart, so that writers that take
// turns quickly do not sleep whole seconds behind each other. When the lock is not
// obtained the caller fails: nothing is ever written unlocked. A trim replaces the
// file by rename while it holds the old file's lock, so a writer that waited on the
// old file finds, once it has the lock, that the path names another file, and
// opens the path again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/report.hpp"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

constexpr int kOpenRetries = 10;
constexpr auto kOpenPause = std::chrono::seconds(1);
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPauseFirst = std::chrono::milliseconds(1);
constexpr auto kLockPauseMost = std::chrono::milliseconds(32);
constexpr char kMagic[4] = {'K', 'O', 'R', 'A'};

void put_int32(unsigned char *out, int32_t value) noexcept {
	const auto v = static_cast<uint32_t>(value);
	for (int i = 0; i < 4; ++i)
		out[i] = static_cast<unsigned char>(v >> (8 * i));
}

int32_t get_int32(const unsigned char *in) noexcept {
	uint32_t v = 0;
	for (int i = 3; i >= 0; --i)
		v = (v << 8) | in[i];
	return static_cast<int32_t>(v);
}

Status write_int32(int fd, off_t offset, int32_t value) noexcept {
	unsigned char bytes[4];
	put_int32(bytes, value);
	return write_at(fd, offset, bytes, sizeof bytes);
}

// A non-blocking attempt at the lock: true when held, false while another holds
// it; any other failure is a failure.
Status try_lock(int fd, bool *held) noexcept {
	if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
		*held = true;
		return Status::Ok();
	}
	if (errno == EWOULDBLOCK || errno == EINTR) {
		*held = false;
		return Status::Ok();
	}
	return Status::FromErrno(KLIB_ERR_LOCK_TIMEOUT);
}

Status wait_for_lock(int fd) noexcept {
	const auto deadline = std::chrono::steady_clock::now() + kLockWait;
	auto pause = std::chrono::duration_cast<std::chrono::microseconds>(kLockPauseFirst);
	for (;;) {
		bool held = false;
		Status status = try_lock(fd, &held);
		if (!status.ok() || held)
			return status;
		if (std::chrono::steady_clock::now() >= deadline)
			return Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EWOULDBLOCK);
		std::this_thread::sleep_for(pause);
		pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::microseconds>(kLockPauseMost));
	}
}

// True when the open file `st` is still the file at `path`. A trim renames the new
// file over the path, which takes a name from the old file: a file left without a
// name was replaced; one with several names is compared with what the path names;
// a file with one name is the one at the path (nothing but a trim renames a log),
// which spares a lookup of the path on every record.
bool names_same_file(const struct stat &st, const char *path) noexcept {
	if (st.st_nlink <= 1)
		return st.st_nlink == 1;
	struct stat path_st{};
	if (::lstat(path, &path_st) != 0)
		return false;
	return st.st_dev == path_st.st_dev && st.st_ino == path_st.st_ino;
}

}  // namespace

Status LockedLog::open_once(const char *path, int flags) noexcept {
	for (int attempt = 0;; ++attempt) {
		fd_ = UniqueFd(robust_open(path, flags | O_NONBLOCK | O_NOFOLLOW, 0600));
		if (fd_)
			return Status::Ok();
		if ((flags & O_CREAT) == 0 && errno == ENOENT)
			return Status::FromErrno(KLIB_ERR_OPEN);  // missing: no retry, no message
		if (attempt == kOpenRetries) {
			const Status failed = Status::FromErrno(KLIB_ERR_OPEN);
			KORA_LOG_TEXT(LOG_ERR, "logfile %s open error while writing!", path);
			return failed;
		}
		std::this_thread::sleep_for(kOpenPause);
	}
}

Status LockedLog::lock_current(const char *path, bool *still_there) noexcept {
	Status status = wait_for_lock(fd_.get());
	if (!status.ok()) {
		KORA_LOG_FAILURE(status, "lock log", path);
		return status;
	}
	if (::fstat(fd_.get(), &stat_) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	*still_there = names_same_file(stat_, path);
	return Status::Ok();
}

Status LockedLog::open(const char *path, int flags) noexcept {
	for (;;) {
		Status status = open_once(path, flags);
		bool still_there = false;
		if (status.ok())
			status = lock_current(path, &still_there);
		if (!status.ok() || still_there)
			return status;
		fd_.close();  // replaced by a trim while we waited: open the new file
	}
}

namespace {

// Writes a fresh header: "KORA" (the reserved bytes left as they are), start and end 16.
Status write_fresh_header(int fd) noexcept {
	Status status = write_at(fd, 0, kMagic, sizeof kMagic);
	if (!status.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1: line 99");
		return status;
	}
	status = write_int32(fd, kStartField, kHeaderSize);
	if (!status.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1: line 104");
		return status;
	}
	status = write_int32(fd, kEndField, kHeaderSize);
	if (!status.ok())
		KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1: line 110");
	return status;
}

// Offsets inside the file are kept; anything else restarts the log empty rather
// than send a write to a negative or far offset.
bool inside(const Ends &ends, off_t file_size) noexcept {
	return ends.start >= kHeaderSize && ends.end >= kHeaderSize && ends.start <= file_size &&
	       ends.end <= file_size;
}

Status restart_empty(int fd, Ends *ends) noexcept {
	*ends = Ends{};
	ends->written = true;
	Status status = write_int32(fd, kStartField, kHeaderSize);
	if (status.ok())
		status = write_int32(fd, kEndField, kHeaderSize);
	return status;
}

}  // namespace

Status read_header(int fd, off_t file_size, Ends *ends) noexcept {
	unsigned char header[kHeaderSize];
	const ssize_t got = read_up_to(fd, 0, header, sizeof header);
	if (got < 0)
		return Status::FromErrno(KLIB_ERR_READ);
	if (got < static_cast<ssize_t>(sizeof kMagic) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
		*ends = Ends{};
		ends->written = true;
		return write_fresh_header(fd);
	}
	if (got == kHeaderSize) {
		ends->start = get_int32(header + kStartField);
		ends->end = get_int32(header + kEndField);
		if (inside(*ends, file_size))
			return Status::Ok();
	}
	return restart_empty(fd, ends);
}

Status read_ends(int fd, Ends *ends) noexcept {
	unsigned char bytes[8];
	struct stat st{};
	if (::fstat(fd, &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	if (read_at(fd, kStartField, bytes, sizeof bytes).ok()) {
		ends->start = get_int32(bytes);
		ends->end = get_int32(bytes + 4);
		if (inside(*ends, st.st_size))
			return Status::Ok();
	}
	return restart_empty(fd, ends);
}

Status store_start(int fd, int32_t start) noexcept {
	unsigned char bytes[4];
	put_int32(bytes, start);
	Status status = write_synced_at(fd, kStartField, bytes, sizeof bytes);
	if (!status.ok())
		KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1: line 160");
	return status;
}

Status store_empty(int fd) noexcept {
	Status status = write_int32(fd, kStartField, kHeaderSize);
	if (status.ok())
		status = write_int32(fd, kEndField, kHeaderSize);
	if (status.ok() && ::fsync(fd) != 0)
		status = Status::FromErrno(KLIB_ERR_WRITE);
	if (!status.ok())
		KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1: line 160");
	return status;
}

Status store_end(int fd, int32_t end, bool sync_first) noexcept {
	Status status = Status::Ok();
	if (sync_first && ::fsync(fd) != 0)
		status = Status::FromErrno(KLIB_ERR_WRITE);
	if (status.ok())
		status = write_int32(fd, kEndField, end);
	if (!status.ok())
		KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1: line 138");
	return status;
}

}  // namespace kora::eventlog
