// next_boot.cpp - the next boot's archive and marker, and their undoing by a run
// that puts an old flash back (next_boot.h).
#include "flash/next_boot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "context/update_state.h"
#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/free_name.hpp"
#include "flash/saved_copy.h"
#include "kora/conf.h"
#include "report/log.h"
#include "shell/execute.h"

namespace kora::updater {

namespace {

constexpr const char *kMarker = "/.NormalShutdown";
constexpr const char *kSystemVolumeMount = "/tmpRoot";
constexpr const char *kRamdiskMarker = "/tmpRoot/.NormalShutdown";

// Whether something is mounted on `dir`: it lies on another device than its parent.
bool is_mount_point(const char *dir) {
	struct stat at {}, root {};
	return stat(dir, &at) == 0 && stat("/", &root) == 0 && S_ISDIR(at.st_mode) && at.st_dev != root.st_dev;
}

kora::UniqueFd open_folder(const std::string &path) {
	return kora::UniqueFd(kora::robust_open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
}

// Whether `name` is in `dir`: 1 (*st filled), 0, or -1 (errno) when it cannot be told.
int look_at(int dir, const char *name, struct stat *st) {
	if (fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0)
		return 1;
	return errno == ENOENT ? 0 : -1;
}

bool not_before(const struct timespec &a, const struct timespec &b) {
	return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// The time the mark of `copy` was written (its modification time): false when the
// mark there is not the one `copy` read.
bool mark_time(const SavedCopyHandle &copy, struct timespec *when) {
	struct stat st {};
	if (!copy.held() || fstatat(copy.dir.get(), kSavedCopyMark, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
	    st.st_dev != copy.mark_dev || st.st_ino != copy.mark_ino)
		return false;
	*when = st.st_mtim;
	return true;
}

// The trial file of the archive's move back, "updater.move-probe.kora-tmp.XXXXXX"
// (the atomic writer's name for a file in the making): no run looks at that name.
constexpr const char *kTrialName = "updater.move-probe";
constexpr const char *kFunction = "restore_saved_flash";

// The trial file moved into the package folder removed there, only while its name
// there still is that very file (the folder's owner may have put something of his own
// in its place: that is his to remove). One that stays is logged: no run looks at it.
void remove_trial_file(int package, const std::string &folder, const char *name, const struct stat &made) {
	struct stat named {};
	const bool same = fstatat(package, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == made.st_dev &&
	                  named.st_ino == made.st_ino;
	if (same && unlinkat(package, name, 0) == 0)
		return;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "the trial file [%s/%s] stays: %s", folder.c_str(),
	              name, same ? strerror(errno) : "its name no longer holds it");
}

// Whether a file moves from the data volume into the package folder by the very call
// and descriptors the archive's move back takes, whatever that needs (one file system
// and one mount of it: a bind mount of a folder of the volume has its device number
// but not its mount; both folders writable ...): a trial file of root's, made in the
// volume under a name nobody foresees, moved into the package folder, then removed
// there. Never follows a link; a kill between the steps leaves that empty file alone.
// 0, or the errno that stopped it (the trial file then removed from the volume).
int trial_move_error(int volume, int package, const std::string &folder) {
	const std::string shown = std::string(gszVolume) + "/" + kTrialName;
	kora::AtomicFile trial;
	const kora::FileAttributes root_only = kora::FileAttributes::process_owned(0600);
	if (kora::Status opened = trial.open_in(volume, kTrialName, shown.c_str(), root_only); !opened.ok())
		return opened.sys_errno() != 0 ? opened.sys_errno() : EIO;
	struct stat made {};
	if (fstat(trial.fd(), &made) != 0)
		return errno;
	const char *name = trial.temp_path().c_str();
	struct stat from {}, to {};
	if (fstat(volume, &from) != 0 || fstat(package, &to) != 0)
		return errno;
	// The package unpacked into the data volume's own folder: the archive's move stays
	// within that folder, and the trial file's name there is its own. A rename onto
	// that very name changes nothing and fails only as the move would, between two
	// mounts of the folder.
	if (from.st_dev == to.st_dev && from.st_ino == to.st_ino)
		return renameat(volume, name, package, name) == 0 ? 0 : errno;
	if (kora::rename_file_while_free_at(volume, name, package, name) != 0)
		return errno;  // still in the volume: the abandoned writer removes it
	remove_trial_file(package, folder, name, made);
	return 0;
}

// The archive's part of the plan: undo->archive_back says whether it goes back, and
// then undo holds the descriptors it goes back through. False (why).
bool plan_archive(const std::string &folder, const SavedCopyHandle &copy, NextBootUndo *undo, std::string *why) {
	std::string archive = std::string(gszVolume) + "/" + kUpgradeArchive;
	kora::UniqueFd volume = open_folder(gszVolume);
	struct stat st {};
	int found = volume ? look_at(volume.get(), kUpgradeArchive, &st) : (errno == ENOENT ? 0 : -1);
	undo->archive_back = false;
	if (found == 0)
		return true;  // no archive: nothing of the next boot to undo there
	struct timespec marked {};
	if (found < 0 || !mark_time(copy, &marked)) {
		*why = "[" + archive + "] or the mark of the saved copy cannot be looked at (" + strerror(errno) +
		       "): whether the interrupted update moved its archive there cannot be told";
		return false;
	}
	if (!not_before(st.st_ctim, marked))
		return true;  // older than the mark: the archive of the flash put back, it stays
	kora::UniqueFd package = open_folder(folder);
	struct stat held {};
	int in_package = package ? look_at(package.get(), kPackageArchive, &held) : -1;
	if (in_package == 0) {
		// Found out before the old flash is written rather than after it, under the
		// archive: the archive goes back by a move that never copies.
		const int error = trial_move_error(volume.get(), package.get(), folder);
		if (error == 0) {
			undo->archive_back = true;
			undo->volume = std::move(volume);
			undo->package = std::move(package);
			return true;
		}
		*why = "[" + archive + "] changed after the saved copy was marked, but " +
		       (error == EXDEV ? "it lies on another file system than [" + folder + "] or on another mount of it"
		                       : "[" + folder + "] takes no file from [" + gszVolume + "]") +
		       " (a trial move of a file of root's failed: " + strerror(error) +
		       "): it cannot be moved back there as " + kPackageArchive;
		return false;
	}
	*why = "[" + archive + "] changed after the saved copy was marked, but [" + folder + "/" + kPackageArchive +
	       "] " + (in_package > 0 ? "is there too" : "cannot be looked at") +
	       ": which of them the new system's archive is cannot be told";
	return false;
}

// The marker's part of the plan: *marker names it when it goes. One changed after the
// mark was written by the cut-off run; an older one was there before that run (an
// earlier update's, for the very flash put back) and stays. False (why).
bool plan_marker(const SavedCopyHandle &copy, std::string *marker, std::string *why) {
	std::string path = orderly_shutdown_marker("restore_saved_flash");
	struct stat st {};
	struct timespec marked {};
	if (path.empty()) {
		*why = std::string("the system volume is not mounted on ") + kSystemVolumeMount +
		       ": whether the orderly-shutdown marker is there cannot be told";
		return false;
	}
	int found = look_at(AT_FDCWD, path.c_str(), &st);
	if (found == 0)
		return true;  // no marker: nothing of the next boot to undo there
	if (found < 0 || !mark_time(copy, &marked)) {
		*why = "the orderly-shutdown marker [" + path + "] or the mark of the saved copy cannot be looked at (" +
		       strerror(errno) + "): whether the interrupted update wrote the marker cannot be told";
		return false;
	}
	if (not_before(st.st_ctim, marked))
		*marker = path;
	return true;
}

// KoraUpgrade.tar.gz back into the package as hda1.tgz, only while that name is free,
// through the descriptors the plan judged and tried.
bool move_archive_back(const std::string &folder, const NextBootUndo &undo, std::string *why) {
	const int volume = undo.volume.get(), package = undo.package.get();
	struct stat left {};
	// Without renameat2's flag the move is a link and an unlink: the archive must be
	// gone from the volume too.
	bool moved = kora::rename_file_while_free_at(volume, kUpgradeArchive, package, kPackageArchive) == 0;
	if (int still = moved ? look_at(volume, kUpgradeArchive, &left) : 0; still != 0) {
		moved = false;
		if (still > 0)
			errno = EEXIST;  // still there under its old name too
	}
	if (moved && fsync(package) == 0 && fsync(volume) == 0)
		return true;
	*why = std::string("[") + gszVolume + "/" + kUpgradeArchive + "] could not be moved back to [" + folder + "/" +
	       kPackageArchive + "]: " + strerror(errno);
	return false;
}

// The marker's folder synced: its removal survives a power loss.
bool sync_folder_of(const std::string &path) {
	size_t slash = path.rfind('/');
	std::string folder = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
	kora::UniqueFd dir(kora::robust_open(folder.c_str(), O_RDONLY | O_DIRECTORY));
	return dir && fsync(dir.get()) == 0;
}

bool remove_marker(const std::string &marker, std::string *why) {
	if ((unlink(marker.c_str()) == 0 || errno == ENOENT) && sync_folder_of(marker))
		return true;
	*why = "the orderly-shutdown marker [" + marker + "] could not be removed: " + strerror(errno);
	return false;
}

}  // namespace

std::string orderly_shutdown_marker(const char *func) {
	if (!gUpdateState.fInstallRamdisk)
		return kMarker;
	(void)UPDTExecute(KORAConfSupportRaid() ? "mount /dev/md0 /tmpRoot" : "mount /dev/hda1 /tmpRoot");
	if (!is_mount_point(kSystemVolumeMount)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "the system volume is not mounted on %s",
		              kSystemVolumeMount);
		return "";
	}
	return kRamdiskMarker;
}

bool plan_next_boot_undo(const std::string &folder, const SavedCopyHandle &copy, NextBootUndo *undo,
                         std::string *why) {
	*undo = NextBootUndo{};
	if (!plan_archive(folder, copy, undo, why))
		return false;
	return plan_marker(copy, &undo->marker, why);
}

bool undo_next_boot(const std::string &folder, const NextBootUndo &undo, std::string *why) {
	if (undo.archive_back && !move_archive_back(folder, undo, why))
		return false;
	return undo.marker.empty() || remove_marker(undo.marker, why);
}

}  // namespace kora::updater
