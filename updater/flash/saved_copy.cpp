// saved_copy.cpp - the files of the saved copy and the dd commands that write and
// read them.
#include "flash/saved_copy.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/atomic_file.hpp"
#include "context/fis_directory.h"
#include "report/log.h"
#include "shell/execute.h"
#include "context/update_state.h"

namespace kora::updater {

std::string saved_copy_path(const FISDIRENTRY &entry) {
	return std::string(gszUpdateDir) + "/" + kSavedCopyDir + "/mtd_" + entry_name(entry);
}

namespace {

// The mark of a saved copy that is the only one left (no "mtd_" name: never a
// partition's file).
std::string only_copy_mark_path() {
	return std::string(gszUpdateDir) + "/" + kSavedCopyDir + "/only-copy";
}

}  // namespace

bool mark_only_copy() {
	static constexpr char kText[] = "the flash was not restored from this saved copy\n";
	std::string path = only_copy_mark_path();
	kora::AtomicFile mark;
	kora::Status st = mark.open(path.c_str(), kora::FileAttributes::created(0644));
	if (st.ok())
		st = mark.write(kText, sizeof(kText) - 1);
	if (st.ok())
		st = mark.commit();
	if (!st.ok())
		UPDT_LOG_TEXT("fail to mark [%s] as the only copy, errno = %d", path.c_str(), st.sys_errno());
	return st.ok();
}

bool saved_copy_is_only_copy() {
	std::string path = only_copy_mark_path();
	struct stat st;
	if (lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
		return false;
	return true;  // marked, or not to be told: never replaced on a guess
}

bool run_dd(CommandCaller caller, const std::string &from, const std::string &to, int block) {
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/dd if=%s of=%s bs=%d", quoted_path(from).c_str(),
	                    quoted_path(to).c_str(), block)
	         .ok())
		return false;
	UPDT_LOG_TEXT("%s(%d): command=[%s]", caller.function, caller.line, szCmd);
	return UPDTExecute(szCmd) == 0;
}

}  // namespace kora::updater
