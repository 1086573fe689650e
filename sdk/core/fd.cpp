// fd.cpp - descriptor and stream owners and the robust system-call wrappers.
#include "core/fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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

namespace {

// The "mnt_id:" line of `fd`'s /proc/self/fdinfo entry (any kernel from 3.15).
bool mount_id_from_fdinfo(int fd, uint64_t *id) noexcept {
	char path[64];
	std::snprintf(path, sizeof(path), "/proc/self/fdinfo/%d", fd);
	UniqueFd info(robust_open(path, O_RDONLY));
	char text[4096] = "\n";  // a newline before the first line: every key follows one
	ssize_t n = info ? read_full(info.get(), text + 1, sizeof(text) - 1) : -1;
	if (n < 0)
		return false;
	constexpr std::string_view kKey = "\nmnt_id:";
	std::string_view lines(text, static_cast<size_t>(n) + 1);
	size_t at = lines.find(kKey);
	if (at == std::string_view::npos) {
		errno = ENOTSUP;  // a kernel before 3.15: no mount named
		return false;
	}
	lines.remove_prefix(at + kKey.size());
	while (!lines.empty() && (lines.front() == ' ' || lines.front() == '\t'))
		lines.remove_prefix(1);
	auto [end, err] = std::from_chars(lines.data(), lines.data() + lines.size(), *id);
	if (err != std::errc() || end == lines.data()) {
		errno = EINVAL;
		return false;
	}
	return true;
}

// The mount id name_to_handle_at gives with a handle of `fd` (any kernel from
// 2.6.39, and no /proc needed), on a file system that makes file handles (not every
// one does: EOPNOTSUPP).
bool mount_id_from_handle(int fd, uint64_t *id) noexcept {
	alignas(struct file_handle) unsigned char room[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
	auto *handle = reinterpret_cast<struct file_handle *>(room);
	handle->handle_bytes = MAX_HANDLE_SZ;
	int mount = 0;
	if (::name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH) != 0)
		return false;
	*id = static_cast<uint64_t>(mount);
	return true;
}

}  // namespace

bool mount_id_of(int fd, uint64_t *id) noexcept {
	struct statx st {};
	if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) == 0 &&
	    (st.stx_mask & STATX_MNT_ID) != 0) {
		*id = st.stx_mnt_id;
		return true;
	}
	// A kernel before 5.8 answers without the id, one before 4.11 has no statx; one
	// before 3.15 names no mount in fdinfo, and /proc may not be mounted at all.
	return mount_id_from_fdinfo(fd, id) || mount_id_from_handle(fd, id);
}

}  // namespace kora
