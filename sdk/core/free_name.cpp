// free_name.cpp - a move only while the new name is free, with or without renameat2's
// RENAME_NOREPLACE (see free_name.hpp).
#include "core/free_name.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"

namespace kora {

namespace {

// The folder `path` names its last part in, and that part: false (ENAMETOOLONG,
// EINVAL for a path ending in "/") when they do not fit.
bool split_path(const char *path, char (&parent)[PATH_MAX], const char **name) noexcept {
	const char *slash = std::strrchr(path, '/');
	if (slash == nullptr) {
		std::strcpy(parent, ".");
		*name = path;
		return true;
	}
	if (slash[1] == '\0') {
		errno = EINVAL;
		return false;
	}
	const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
	if (length >= sizeof parent) {
		errno = ENAMETOOLONG;
		return false;
	}
	std::memcpy(parent, path, length);
	parent[length] = '\0';
	*name = slash + 1;
	return true;
}

// Whether nobody but the caller and root can remove an empty folder of the caller's
// from `parent`: its owner is one of them, and nobody else may write in it, or it is
// sticky.
bool only_caller_removes(const struct stat &parent) noexcept {
	const bool owner_trusted = parent.st_uid == 0 || parent.st_uid == geteuid();
	const bool closed = (parent.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (parent.st_mode & S_ISVTX) != 0;
	return owner_trusted && closed;
}

// The mode of the empty folder the fallback makes: none, which no umask changes and
// nobody gives a folder of his own by chance, so a kill's leftover is told from an
// administrator's empty folder at the name (a set-group-ID parent may add that bit).
constexpr mode_t kOwnFolderMode = 0;

// Opens the folder `to` names its last part in, where nobody else may remove an
// empty folder of the caller's or put one in its place (EPERM otherwise): *name is
// that part.
UniqueFd open_closed_parent(const char *to, const char **name) noexcept {
	char parent_path[PATH_MAX];
	if (!split_path(to, parent_path, name))
		return UniqueFd();
	UniqueFd parent(robust_open(parent_path, O_RDONLY | O_DIRECTORY));
	struct stat st{};
	if (!parent || fstat(parent.get(), &st) != 0)
		return UniqueFd();
	if (!only_caller_removes(st)) {
		errno = EPERM;  // another could swap the empty folder for one of his own
		return UniqueFd();
	}
	return parent;
}

// A folder moved to `to` without the flag: an empty folder of the caller's made there
// while the name is free, then replaced by the folder in one plain rename.
int move_folder_while_free(const char *from, const char *to) noexcept {
	const char *name = nullptr;
	UniqueFd parent = open_closed_parent(to, &name);
	if (!parent)
		return -1;
	if (mkdirat(parent.get(), name, kOwnFolderMode) != 0)
		return -1;  // EEXIST: taken
	before_replace(to);
	if (renameat(AT_FDCWD, from, parent.get(), name) == 0)
		return 0;
	const int error = errno;
	(void)unlinkat(parent.get(), name, AT_REMOVEDIR);  // still the caller's empty folder
	errno = error;
	return -1;
}

// A file moved to `to` without the flag: linked in while the name is free, then its
// old name removed (the new name holds the file; the old one is a spare link).
int move_file_while_free(const char *from, const char *to) noexcept {
	if (link(from, to) != 0)
		return -1;
	(void)unlink(from);
	return 0;
}

// Whether `st` may be the empty folder move_folder_while_free made: a folder of the
// caller's with no permission bits at all. Whether it is empty the plain rename over
// it judges.
bool may_be_own_empty_folder(const struct stat &st) noexcept {
	return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_ISUID | S_ISVTX | 0777)) == kOwnFolderMode;
}

// The fallback's second step for a move it began and a kill stopped: `from` put in
// place of the empty folder made at `to`, in one plain rename, which replaces an
// empty folder only (and fails when `from` is gone). Anything else at `to`: EEXIST.
int replace_own_empty_folder(const char *from, const char *to) noexcept {
	const char *name = nullptr;
	UniqueFd parent = open_closed_parent(to, &name);
	struct stat there{};
	if (!parent || fstatat(parent.get(), name, &there, AT_SYMLINK_NOFOLLOW) != 0 || !may_be_own_empty_folder(there)) {
		errno = EEXIST;
		return -1;
	}
	if (renameat(AT_FDCWD, from, parent.get(), name) == 0)
		return 0;
	if (errno == ENOTEMPTY)
		errno = EEXIST;  // a folder of the caller's holding files: not the fallback's
	return -1;
}

}  // namespace

int move_recorded_folder(const char *from, const char *to) noexcept {
	if (rename_while_free(from, to) == 0)
		return 0;
	return errno == EEXIST ? replace_own_empty_folder(from, to) : -1;
}

int rename_file_while_free_at(int from_dir, const char *from, int to_dir, const char *to) noexcept {
	if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != ENOSYS && errno != EINVAL)
		return -1;
	if (linkat(from_dir, from, to_dir, to, 0) != 0)
		return -1;
	(void)unlinkat(from_dir, from, 0);  // the new name holds the file; the old one is a spare link
	return 0;
}

int rename_while_free(const char *from, const char *to) noexcept {
	if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != ENOSYS && errno != EINVAL)
		return -1;
	struct stat st{};
	if (lstat(from, &st) != 0)
		return -1;
	return S_ISDIR(st.st_mode) ? move_folder_while_free(from, to) : move_file_while_free(from, to);
}

}  // namespace kora
