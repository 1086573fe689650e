// backup.cpp - the saved copy of the old flash: every partition of the FIS
// directory copied whole into b@ckup of the package directory with dd, before
// anything is written. The rollback writes these files back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/fd.hpp"
#include "core/shell_quote.hpp"
#include "context/fis_directory.h"
#include "context/flash_layout.h"
#include "flash/saved_copy.h"
#include "report/log.h"
#include "context/run_context.h"
#include "shell/execute.h"
#include "stages.h"
#include "context/update_state.h"
#include "report/report.h"

namespace kora::updater {

namespace {

constexpr int kBackupBlock = 16384;

// An empty b@ckup, whatever an earlier run left there, unless it is marked in use:
// the only good copy of an old flash is never replaced (the run puts that flash
// back from it first, and clears the mark, before it saves anything).
bool make_backup_dir() {
	if (saved_copy_in_use()) {
		char szLine[512];
		snprintf(szLine, sizeof(szLine),
		         "the saved copy in [%s/%s] is the only copy of a flash that an earlier update could "
		         "not restore; it is kept, nothing is saved or written",
		         gszUpdateDir, kSavedCopyDir);
		UPDT_LOG("UPDTBackupOldPartition", "%s", szLine);
		UPDTLog(szLine);
		return false;
	}
	std::string dir = kora::shell_word(gszUpdateDir);
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/rm -rf %s/%s; /bin/mkdir -p %s/%s", dir.c_str(),
	                    kSavedCopyDir, dir.c_str(), kSavedCopyDir)
	         .ok())
		return false;
	UPDT_LOG_TEXT("szCmd=[%s]", szCmd);
	return UPDTExecute(szCmd) == 0;
}

// The saved file holds the whole partition (as many bytes as its entry's size) and
// is on the disk: the rollback may have to rely on it after a power loss.
bool saved_whole(const std::string &path, const FISDIRENTRY &entry) {
	kora::UniqueFd fd(kora::robust_open(path.c_str(), O_RDONLY));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0 || fsync(fd.get()) != 0) {
		UPDT_LOG("UPDTBackupOldPartition", "fail to keep the saved copy [%s], errno = %d",
		         path.c_str(), errno);
		return false;
	}
	if (static_cast<uint64_t>(st.st_size) != entry.size) {
		UPDT_LOG("UPDTBackupOldPartition", "the saved copy [%s] holds %lld bytes, the partition %u",
		         path.c_str(), static_cast<long long>(st.st_size), entry.size);
		return false;
	}
	return true;
}

bool save_partition(const FISDIRENTRY &entry) {
	std::string name = entry_name(entry);
	const char *device = SzUPDTGetDeviceByName(name.c_str());
	if (device == nullptr) {
		UPDT_LOG("UPDTBackupOldPartition", "fail to get device path");
		return false;
	}
	std::string path = saved_copy_path(entry);
	return run_dd(UPDT_CALLER("UPDTBackupOldPartition"), device, path, kBackupBlock) && saved_whole(path, entry);
}

bool sync_backup_dir() {
	std::string dir = std::string(gszUpdateDir) + "/" + kSavedCopyDir;
	kora::UniqueFd fd(kora::robust_open(dir.c_str(), O_RDONLY | O_DIRECTORY));
	if (!fd || fsync(fd.get()) != 0) {
		UPDT_LOG("UPDTBackupOldPartition", "fail to sync [%s], errno = %d", dir.c_str(), errno);
		return false;
	}
	return true;
}

}  // namespace

}  // namespace kora::updater

int UPDTBackupOldPartition(FISDIRENTRY *pEntries, int cEntries) {
	using namespace kora::updater;
	if (!directory_given(__func__, pEntries, cEntries))
		return -1;
	if (!make_backup_dir())
		return -1;
	for (int i = 0; i < cEntries; ++i) {
		if (!save_partition(pEntries[i]))
			return -1;
		current_run().progress().report(30 + 5 * i);
	}
	// Complete and on the disk: from now on b@ckup is the only good copy of the old
	// flash until the run ends with the old or the new flash whole.
	if (!sync_backup_dir() || !mark_saved_copy_in_use(pEntries, cEntries))
		return -1;
	return 0;
}
