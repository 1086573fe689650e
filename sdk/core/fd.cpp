// fd.cpp - descriptor and stream owners and the robust system-call wrappers.
#include "core/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kora {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
	if (this != &other) {
		close();
		fd_ = other.release();
	}
	return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() noexcept {
	int fd = fd_;
	fd_ = -1;
	return fd;
}

int UniqueFd::close() noexcept {
	if (fd_ < 0)
		return 0;
	int fd = release();
	return ::close(fd);  // never retried: the descriptor is gone either way
}

UniqueFile &UniqueFile::operator=(UniqueFile &&other) noexcept {
	if (this != &other) {
		close();
		file_ = other.release();
	}
	return *this;
}

UniqueFile::~UniqueFile() { close(); }

FILE *UniqueFile::release() noexcept {
	FILE *file = file_;
	file_ = nullptr;
	return file;
}

int UniqueFile::close() noexcept {
	if (file_ == nullptr)
		return 0;
	return ::fclose(release());
}

int robust_open(const char *path, int flags, mode_t mode) noexcept {
	int fd;
	do {
		fd = ::open(path, flags | O_CLOEXEC, mode);
	} while (fd < 0 && errno == EINTR);
	return fd;
}

FILE *robust_fopen(const char *path, const char *mode) noexcept {
	char with_cloexec[8];
	size_t len = strlen(mode);
	if (len + 2 > sizeof(with_cloexec)) {
		errno = EINVAL;
		return nullptr;
	}
	memcpy(with_cloexec, mode, len);
	with_cloexec[len] = 'e';
	with_cloexec[len + 1] = '\0';
	return ::fopen(path, with_cloexec);
}

ssize_t read_full(int fd, void *buf, size_t size) noexcept {
	auto *p = static_cast<char *>(buf);
	size_t done = 0;
	while (done < size) {
		ssize_t n = ::read(fd, p + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0)
			break;  // end of file
		done += static_cast<size_t>(n);
	}
	return static_cast<ssize_t>(done);
}

int write_full(int fd, const void *buf, size_t size) noexcept {
	const auto *p = static_cast<const char *>(buf);
	size_t done = 0;
	while (done < size) {
		ssize_t n = ::write(fd, p + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0) {
			errno = ENOSPC;
			return -1;
		}
		done += static_cast<size_t>(n);
	}
	return 0;
}

}  // namespace kora
