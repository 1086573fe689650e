// log_write_byte.cpp - KORALogWriteByte and the positioned reads and writes every
// log operation goes through: full length, EINTR retried, failures named.
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/export.hpp"
#include "kora/error.h"
#include "kora/eventlog.h"
#include "koralog1/koralog1_internal.hpp"

namespace {

void log_write_error(size_t count) noexcept {
	KORA_LOG_TEXT(LOG_ERR, "KORALogWriteByte(): write() error!, input count is [%d]",
	       count > INT_MAX ? INT_MAX : static_cast<int>(count));
}

}  // namespace

namespace kora::eventlog {

ssize_t read_up_to(int fd, off_t offset, void *buf, size_t size) noexcept {
	auto *p = static_cast<char *>(buf);
	size_t done = 0;
	while (done < size) {
		const ssize_t n = ::pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0)
			break;  // the end of the file
		done += static_cast<size_t>(n);
	}
	return static_cast<ssize_t>(done);
}

Status read_at(int fd, off_t offset, void *buf, size_t size) noexcept {
	const ssize_t got = read_up_to(fd, offset, buf, size);
	if (got < 0)
		return Status::FromErrno(KLIB_ERR_READ);
	if (static_cast<size_t>(got) < size)
		return Status::Fail(KLIB_ERR_READ);  // short: the end of the file
	return Status::Ok();
}

Status write_at(int fd, off_t offset, const void *buf, size_t size) noexcept {
	const auto *p = static_cast<const char *>(buf);
	size_t done = 0;
	while (done < size) {
		const ssize_t n = ::pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			const int saved = n < 0 ? errno : ENOSPC;
			log_write_error(size);
			return Status::Fail(KLIB_ERR_WRITE, saved);
		}
		done += static_cast<size_t>(n);
	}
	return Status::Ok();
}

Status write_synced_at(int fd, off_t offset, const void *buf, size_t size) noexcept {
	struct iovec part = {const_cast<void *>(buf), size};
	const ssize_t n = ::pwritev2(fd, &part, 1, offset, RWF_SYNC);
	if (n == static_cast<ssize_t>(size))
		return Status::Ok();
	// Where the flag is not known, or after a short write, the write and the sync
	// are made apart.
	if (n < 0 && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS && errno != EINTR) {
		const int saved = errno;
		log_write_error(size);
		return Status::Fail(KLIB_ERR_WRITE, saved);
	}
	const size_t done = n > 0 ? static_cast<size_t>(n) : 0;
	Status status = write_at(fd, offset + static_cast<off_t>(done), static_cast<const char *>(buf) + done,
	                         size - done);
	if (status.ok() && ::fsync(fd) != 0)
		status = Status::FromErrno(KLIB_ERR_WRITE);
	return status;
}

uint16_t length_at(int fd, off_t offset) noexcept {
	unsigned char bytes[2];
	if (!read_at(fd, offset, bytes, sizeof bytes).ok())
		return 0;
	return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace kora::eventlog

extern "C" KORA_EXPORT int KORALogWriteByte(int fd, const void *pBuf, int cb) {
	if (cb < 0) {
		errno = EINVAL;
		KORA_LOG_TEXT(LOG_ERR, "KORALogWriteByte(): write() error!, input count is [%d]", cb);
		return -1;
	}
	const ssize_t written = ::write(fd, pBuf, static_cast<size_t>(cb));
	if (written < 0)
		log_write_error(static_cast<size_t>(cb));
	return static_cast<int>(written);
}
