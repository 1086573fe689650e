// fd.cpp - descriptor and stream owners and the robust system-call wrappers.
#include "core/fd.hpp"

#include <dirent.h>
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

bool list_names(int dir, std::vector<std::string> *names) noexcept {
	UniqueFd listing(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
	DIR *entries = listing ? ::fdopendir(listing.get()) : nullptr;
	if (entries == nullptr)
		return false;
	(void)listing.release();  // the listing owns it now
	::rewinddir(entries);      // the duplicate shares the caller's position
	bool listed = true;
	try {
		names->clear();
		for (;;) {
			errno = 0;
			const struct dirent *entry = ::readdir(entries);
			if (entry == nullptr) {
				listed = errno == 0;
				break;
			}
			if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
				names->emplace_back(entry->d_name);
		}
	} catch (const std::bad_alloc &) {
		listed = false;
		errno = ENOMEM;
	}
	const int error = errno;
	(void)::closedir(entries);
	errno = error;
	return listed;
}

}  // namespace kora
