// photo_ea_dir.cpp - post-flash step: every @eaDir directory of the photo share, and
// everything in it, becomes readable and writable by all, so that the indexing
// services of the new release can use them. The result is logged only.
//
// The share belongs to its users, who may swap any name in it for a symbolic link
// at any moment. The tree is therefore walked in this process, one directory
// descriptor at a time: every name below the share is opened relative to its
// parent's descriptor without following a link (O_NOFOLLOW | O_DIRECTORY), and a
// mode is set on what was opened (fchmod), or, for a name that is no directory, with
// a call that refuses a link (AT_SYMLINK_NOFOLLOW). A link is never followed nor
// changed, so nothing outside the share can be reached; on an honest tree the
// result is that of `find -type d -name @eaDir -exec chmod -R 777`.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/fd.hpp"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kPhotoShare = "/var/services/photo/";
constexpr const char *kEaDirName = "@eaDir";
constexpr mode_t kOpenToAll = 0777;
constexpr const char *kStep = "UpdatePhotoEaDirPerms";

// A directory below `parent` opened without following a link: the descriptor, or
// -1 (a link, no directory, gone meanwhile ...) with errno.
int open_subdirectory(int parent, const char *name) {
	return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Calls `visit(parent, name)` for each entry of the open directory `dir` but "."
// and ".." (the descriptor stays the caller's). False when it could not be listed.
template <typename Visit>
bool for_each_entry(int dir, Visit visit) {
	kora::UniqueFd listing(fcntl(dir, F_DUPFD_CLOEXEC, 0));
	DIR *stream = listing ? fdopendir(listing.get()) : nullptr;
	if (stream == nullptr)
		return false;
	listing.release();
	while (const struct dirent *entry = readdir(stream)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			visit(dir, entry->d_name);
	}
	closedir(stream);
	return true;
}

// `chmod -R 777` of the open directory `dir`: the directory itself, then every
// entry below it; links are left as they are and never followed.
void open_tree_to_all(int dir) {
	if (fchmod(dir, kOpenToAll) != 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kStep),
		              "fchmod of a directory failed, errno=%d", errno);
	for_each_entry(dir, [](int parent, const char *name) {
		kora::UniqueFd sub(open_subdirectory(parent, name));
		if (sub) {
			open_tree_to_all(sub.get());
			return;
		}
		if (errno != ENOTDIR)
			return;  // a link (ELOOP), or gone meanwhile
		// No directory: a file, a FIFO, a device ... or a link swapped in since,
		// which AT_SYMLINK_NOFOLLOW refuses (EOPNOTSUPP) instead of following.
		if (fchmodat(parent, name, kOpenToAll, AT_SYMLINK_NOFOLLOW) != 0 && errno != EOPNOTSUPP &&
		    errno != ENOENT)
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kStep),
			              "chmod of [%s] failed, errno=%d", name, errno);
	});
}

// Looks for @eaDir directories in the open directory `dir` and everything below
// it, as find does without following links.
void open_ea_dirs_below(int dir) {
	for_each_entry(dir, [](int parent, const char *name) {
		kora::UniqueFd sub(open_subdirectory(parent, name));
		if (!sub)
			return;  // no directory, or a link
		if (strcmp(name, kEaDirName) == 0)
			open_tree_to_all(sub.get());
		else
			open_ea_dirs_below(sub.get());
	});
}

}  // namespace

int UpdatePhotoEaDirPerms(void) {
	// The share's own path is the system's (on the appliance a link to the volume):
	// it is followed; nothing below it is.
	kora::UniqueFd share(kora::robust_open(kPhotoShare, O_RDONLY | O_DIRECTORY));
	if (!share) {
		if (errno != ENOENT)
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kStep),
			              "cannot open [%s], errno=%d", kPhotoShare, errno);
		return 0;
	}
	open_ea_dirs_below(share.get());
	return 0;
}
