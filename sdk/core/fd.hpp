// fd.hpp - owners for descriptors and stdio streams, and the robust system-call
// wrappers every module uses: O_CLOEXEC on every open, EINTR retried, reads and
// writes looped to full length, close never retried, errno kept for the caller.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/export.hpp"

namespace kora {

// One open descriptor. Move-only; the destructor closes it and ignores the result,
// so write paths call close() themselves and check it.
class KORA_INTERNAL UniqueFd {
 public:
	UniqueFd() noexcept = default;
	explicit UniqueFd(int fd) noexcept : fd_(fd) {}
	UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
	UniqueFd &operator=(UniqueFd &&other) noexcept;
	UniqueFd(const UniqueFd &) = delete;
	UniqueFd &operator=(const UniqueFd &) = delete;
	~UniqueFd();

	int get() const noexcept { return fd_; }
	explicit operator bool() const noexcept { return fd_ >= 0; }
	// Hands the descriptor over; this owner no longer closes it.
	int release() noexcept;
	// Closes now: 0, or -1 with errno from close(2). Never retried.
	int close() noexcept;

 private:
	int fd_ = -1;
};

// One stdio stream. Same rules as UniqueFd; close() reports fclose's result.
class KORA_INTERNAL UniqueFile {
 public:
	UniqueFile() noexcept = default;
	explicit UniqueFile(FILE *file) noexcept : file_(file) {}
	UniqueFile(UniqueFile &&other) noexcept : file_(other.release()) {}
	UniqueFile &operator=(UniqueFile &&other) noexcept;
	UniqueFile(const UniqueFile &) = delete;
	UniqueFile &operator=(const UniqueFile &) = delete;
	~UniqueFile();

	FILE *get() const noexcept { return file_; }
	explicit operator bool() const noexcept { return file_ != nullptr; }
	FILE *release() noexcept;
	int close() noexcept;

 private:
	FILE *file_ = nullptr;
};

// open(2) with O_CLOEXEC added and EINTR retried.
KORA_INTERNAL int robust_open(const char *path, int flags, mode_t mode = 0) noexcept;
// fopen(3) with the close-on-exec "e" flag added to `mode`.
KORA_INTERNAL FILE *robust_fopen(const char *path, const char *mode) noexcept;
// Reads until `size` bytes or end of file: the count read, or -1 with errno.
KORA_INTERNAL ssize_t read_full(int fd, void *buf, size_t size) noexcept;
// Writes all `size` bytes: 0, or -1 with errno (ENOSPC for a short write).
KORA_INTERNAL int write_full(int fd, const void *buf, size_t size) noexcept;
// The names in the folder `dir` ("." and ".." left out) into *names, read through a
// duplicate of `dir` from its first entry, never by a path: a folder moved or
// swapped meanwhile is still the one listed. The caller keeps `dir`. False with
// errno when it cannot be listed whole (a failed read is no end of the listing).
KORA_INTERNAL bool list_names(int dir, std::vector<std::string> *names) noexcept;

// The id of the mount that the descriptor `fd` (an O_PATH one too) is reached
// through: two folders of one file system joined by a bind mount share a device
// number but not this id. statx's where the kernel gives it (Linux 5.8), else the
// descriptor's own line in /proc/self/fdinfo (3.15), else the id name_to_handle_at
// gives with a file handle (2.6.39; a file system without file handles has none).
// False with errno when none tells: the caller then takes the mount for another.
KORA_INTERNAL bool mount_id_of(int fd, uint64_t *id) noexcept;

}  // namespace kora
