// backup.cpp - the saved copy of the old flash: every partition of the FIS
// directory (or of the second type's table) copied whole into b@ckup of the package
// directory before anything is written, then marked in use with each copy's size
// and SHA-256 digests (saved_copy.h). The rollback writes these files back.
//
// The copy is root's alone from its first byte: b@ckup is made anew through the
// package folder's descriptor (what an earlier run left at its name removed through
// descriptors, never by a path; anything else there stops the backup), checked to be
// root's own directory (never a link) and given root's group and mode 0700, and each
// file is created there by this process, 0600, through the directory's descriptor
// without following a link, and written from the device by this process: nothing
// opens the path anew, so a folder swapped or a link planted meanwhile cannot steer a
// byte of the flash elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "context/fis_directory.h"
#include "context/flash_layout.h"
#include "context/run_context.h"
#include "context/update_state.h"
#include "core/fd.hpp"
#include "flash/flash_end.h"
#include "flash/saved_copy.h"
#include "report/log.h"
#include "report/report.h"
#include "stages.h"

namespace kora::updater {

namespace {

constexpr const char *kFunction = "UPDTBackupOldPartition";
constexpr size_t kBackupBlock = 16384;
constexpr mode_t kCopyMode = 0600;

// Whether a b@ckup may be made anew. Never while it is marked in use: the only good
// copy of an old flash is never replaced (the run puts that flash back from it
// first, and clears the mark, before it saves anything). Nor for a package whose
// path is too long for the archive's move at the end (logged).
bool backup_may_be_made() {
	if (!saved_copy_in_use())
		return archive_move_fits();
	char szLine[512];
	snprintf(szLine, sizeof(szLine),
	         "the saved copy in [%s/%s] is the only copy of a flash that an earlier update could "
	         "not restore; it is kept, nothing is saved or written",
	         gszUpdateDir, kSavedCopyDir);
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "%s", szLine);
	UPDTLog(szLine);
	return false;
}

// What stands in the way of a new b@ckup, logged: the run ends with nothing saved.
void report_backup_not_made(const std::string &why) {
	std::string line = why + "; nothing is saved or written";
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "%s", line.c_str());
	UPDTLog(line.c_str());
}

// A new, empty b@ckup of root's (root's group, 0700) in the package folder, made
// through the package folder's descriptor and opened without following a link: its
// descriptor, or an empty one (logged). What an earlier run left at its name is
// removed first, and only that (remove_spare_copy): never a tree the folder's owner
// put there, nor anything across a mount.
kora::UniqueFd make_backup_dir() {
	std::string path = saved_copy_dir(gszUpdateDir), why;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "make [%s] anew", path.c_str());
	kora::UniqueFd package(kora::robust_open(gszUpdateDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
	if (package && !remove_spare_copy(package.get(), gszUpdateDir, &why)) {
		report_backup_not_made(why);
		return kora::UniqueFd();
	}
	kora::UniqueFd dir;
	struct stat st {};
	if (package && mkdirat(package.get(), kSavedCopyDir, kSavedCopyDirMode) == 0)
		dir = kora::UniqueFd(
			openat(package.get(), kSavedCopyDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	// Root's own, 0700 whatever the umask: the owner of the package folder may have
	// put a folder of its own there since. Root's group too, whatever a set-group-ID
	// package folder hands down: a later run tells this folder from any other at its
	// name by all three (unlike_a_saved_copy_dir).
	if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != 0 || fchown(dir.get(), 0, 0) != 0 ||
	    fchmod(dir.get(), kSavedCopyDirMode) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "[%s] is not a new directory of root's own (errno = %d), nothing is saved",
		              path.c_str(), errno);
		return kora::UniqueFd();
	}
	return dir;
}

// The saved copy of one partition, read from `device` into `out` while its digests
// are taken: the bytes copied, or -1 (logged).
long long copy_partition(const char *device, int out, const std::string &path, SavedPartition *part) {
	kora::UniqueFd in(kora::robust_open(device, O_RDONLY));
	std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBackupBlock]);
	if (!in || !buffer) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to open [%s], errno = %d",
		              device, in ? ENOMEM : errno);
		return -1;
	}
	Sha256 whole, data;
	uint64_t copied = 0;
	for (;;) {
		ssize_t n = kora::read_full(in.get(), buffer.get(), kBackupBlock);
		if (n < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
			              "fail to read [%s] at 0x%llX, errno = %d", device,
			              static_cast<unsigned long long>(copied), errno);
			return -1;
		}
		if (n == 0)
			break;
		if (kora::write_full(out, buffer.get(), static_cast<size_t>(n)) != 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
			              "fail to write the saved copy [%s], errno = %d", path.c_str(), errno);
			return -1;
		}
		whole.update(buffer.get(), static_cast<size_t>(n));
		if (copied < part->entry.data_length)
			data.update(buffer.get(),
			            static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), part->entry.data_length - copied)));
		copied += static_cast<uint64_t>(n);
	}
	if (!whole.finish(&part->whole) || !data.finish(&part->data)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "fail to take the digest of the saved copy [%s]", path.c_str());
		return -1;
	}
	return static_cast<long long>(copied);
}

// Saves `entry` into b@ckup (`dir`) as a new file of root's, mode 0600, synced; its
// size checked to be the whole partition. False (logged).
bool save_partition(int dir, const FISDIRENTRY &entry, SavedPartition *part) {
	std::string name = saved_copy_name(entry), path = saved_copy_path(entry);
	const char *device = SzUPDTGetDeviceByName(entry_name(entry).c_str());
	if (device == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "fail to get device path");
		return false;
	}
	if (name.empty() || entry.data_length > entry.size) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "the entry [%s] (size 0x%08X, data length 0x%08X) cannot be saved",
		              entry_name(entry).c_str(), entry.size, entry.data_length);
		return false;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "save [%s] into [%s]", device,
	              path.c_str());
	kora::UniqueFd out(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCopyMode));
	if (!out || fchmod(out.get(), kCopyMode) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "fail to create the saved copy [%s], errno = %d", path.c_str(), errno);
		return false;
	}
	*part = SavedPartition{entry, 0, {}, {}};
	long long copied = copy_partition(device, out.get(), path, part);
	if (copied < 0)
		return false;
	// On the disk: the rollback may have to rely on it after a power loss.
	if (fsync(out.get()) != 0 || out.close() != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "fail to keep the saved copy [%s], errno = %d", path.c_str(), errno);
		return false;
	}
	if (static_cast<uint64_t>(copied) != entry.size) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction),
		              "the saved copy [%s] holds %lld bytes, the partition %u", path.c_str(),
		              copied, entry.size);
		return false;
	}
	part->bytes = static_cast<uint64_t>(copied);
	return true;
}

}  // namespace

}  // namespace kora::updater

int UPDTBackupOldPartition(FISDIRENTRY *pEntries, int cEntries) {
	using namespace kora::updater;
	if (!directory_given(__func__, pEntries, cEntries))
		return -1;
	if (!backup_may_be_made())
		return -1;
	current_run().own_copy() = SavedCopyHandle{};  // none until this copy is marked
	kora::UniqueFd dir = make_backup_dir();
	if (!dir)
		return -1;
	std::vector<SavedPartition> parts(static_cast<size_t>(cEntries));
	for (int i = 0; i < cEntries; ++i) {
		if (!save_partition(dir.get(), pEntries[i], &parts[static_cast<size_t>(i)]))
			return -1;
		current_run().progress().report(30 + 5 * i);
	}
	// Complete and on the disk: from now on b@ckup is the only good copy of the old
	// flash until the run ends with the old or the new flash whole.
	if (fsync(dir.get()) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "fail to sync [%s], errno = %d",
		              saved_copy_dir(gszUpdateDir).c_str(), errno);
		return -1;
	}
	return mark_saved_copy_in_use(std::move(dir), parts, &current_run().own_copy()) ? 0 : -1;
}
