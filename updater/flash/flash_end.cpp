// flash_end.cpp - the end of a run that reached the flash writing, on both flash
// types: the new flash recorded as verified, the next boot prepared and the saved
// copy released, in that order; or the rollback its flash record calls for, the
// saved copy kept (marked in use, and said so) when it is the only copy of the old
// flash, else released; and the package's archive moved to the data volume.
#include "flash/flash_end.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "context/update_codes.h"
#include "context/update_state.h"
#include "core/shell_quote.hpp"
#include "flash/next_boot.h"
#include "flash/saved_copy.h"
#include "flash/unfinished_run.h"
#include "report/report.h"
#include "shell/execute.h"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr const char *kBackupKeptMessage =
	"The update failed and the previous firmware could not be restored completely. Do not "
	"restart the system: the saved copy of the flash stays in b@ckup of the update package.";

constexpr const char *kCopyNotReleasedMessage =
	"The new firmware is written, but the saved copy of the previous firmware could not be released "
	"completely. The next run of the updater releases it and never writes it back.";
constexpr const char *kNewFlashNotRecordedMessage =
	"The new firmware is written, but /etc/updater.unfinished could not record it; the mark of the saved "
	"copy of the previous firmware was removed instead, so no update run writes it back.";
constexpr const char *kNewFlashUnrecordedMessage =
	"The new firmware is written, but it could not be recorded and the saved copy of the previous "
	"firmware is still marked in use: another update run would write the previous firmware back. Do not "
	"restart the system and do not run the update again before b@ckup/in-use of the update package and "
	"/etc/updater.unfinished are removed; then run the update again.";

void log_both(const char *func, const std::string &line) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "%s", line.c_str());
	UPDTLog(line.c_str());
}

// Neither the record nor the mark changed after a new flash: 5, the user told.
int report_new_flash_unrecorded(const char *func, const std::string &folder) {
	log_both(func, "the new flash is written and read back whole, but [" + std::string(kUnfinishedRunRecord) +
	                   "] cannot record it and the mark of its saved copy in [" + saved_copy_dir(folder) +
	                   "] cannot be removed: the next boot is not prepared");
	UPDTWriteMessage(kNewFlashUnrecordedMessage);
	return UPDT_ERR_NEW_FLASH_UNRECORDED;
}

// The copy not released, or its state not recorded, after a new flash: 4, the user
// told. No later run writes the copy: the record says the new flash is verified,
// or the mark is gone.
int report_copy_not_released(const char *func, const std::string &folder, bool recorded) {
	log_both(func, recorded ? "the new flash is verified, but its saved copy in [" + saved_copy_dir(folder) +
	                              "] could not be released; the next run releases it and never writes it"
	                        : "the new flash is verified, but [" + std::string(kUnfinishedRunRecord) +
	                              "] cannot record it; the mark of its saved copy in [" + saved_copy_dir(folder) +
	                              "] is removed, so no run writes the copy");
	UPDTWriteMessage(recorded ? kCopyNotReleasedMessage : kNewFlashNotRecordedMessage);
	return UPDT_ERR_COPY_NOT_RELEASED;
}

}  // namespace

namespace {

// The archive's move as the shell runs it, in a 256-byte buffer: failed (logged)
// when the package's path and the volume do not fit.
kora::Status format_archive_move(char (&szCmd)[256]) {
	std::string dir = kora::shell_word(gszUpdateDir), volume = kora::shell_word(gszVolume);
	return format_command(szCmd, sizeof(szCmd), "/bin/mv -f %s/%s %s/%s", dir.c_str(), kPackageArchive,
	                      volume.c_str(), kUpgradeArchive);
}

}  // namespace

bool archive_move_fits() {
	char szCmd[256];
	return format_archive_move(szCmd).ok();
}

bool move_package_archive(const char *func) {
	char szArchive[256];
	if (!format_command(szArchive, sizeof(szArchive), "%s/%s", gszUpdateDir, kPackageArchive).ok())
		return false;  // a package path that long was never entered
	if (access(szArchive, F_OK) != 0)
		return true;  // a package without the archive: nothing to move
	char szCmd[256];
	if (!format_archive_move(szCmd).ok() || UPDTExecute(szCmd) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "mv %s to %s/%s fail.", kPackageArchive,
		              gszVolume, kUpgradeArchive);
		return false;
	}
	return true;
}

void report_backup_kept(const char *func) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
	              "the old flash is not restored completely, its saved copy stays in [%s/%s]",
	              gszUpdateDir, kSavedCopyDir);
	char szLine[512];
	snprintf(szLine, sizeof(szLine),
	         "The old flash is not restored completely; its saved copy stays in %s/%s", gszUpdateDir,
	         kSavedCopyDir);
	UPDTLog(szLine);
	UPDTWriteMessage(kBackupKeptMessage);
	// Its in-use mark stays: the next run puts the old flash back from it first.
}

int report_next_boot_not_prepared(const char *func) {
	const char *line = "The new firmware is written, but the next boot is not prepared";
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "%s", line);
	UPDTLog(line);
	return UPDT_ERR_MIGRATION;
}

int end_with_new_flash(RunContext &run, const char *func, const std::function<int()> &prepare,
                       BackupAfter after) {
	SavedCopyHandle &copy = run.own_copy();
	const std::string folder = copy.folder;
	if (!copy.held()) {  // nothing was saved: nothing to record or release
		int code = prepare();
		if (after == BackupAfter::kRemove)
			remove_unmarked_copy(gszUpdateDir);
		return code;
	}
	bool recorded = record_unfinished_run(
		{folder, RecordedState::kNewFlashVerified, copy.mark_digest, identity_of(copy.dir.get())});
	if (!recorded && !remove_saved_copy_mark(copy))
		return report_new_flash_unrecorded(func, folder);
	int code = prepare();
	bool released = after == BackupAfter::kRemove
	                    ? release_saved_copy(copy)
	                    : remove_saved_copy_mark(copy) && forget_unfinished_run(folder);
	if (released)
		copy = SavedCopyHandle{};
	if (recorded && released)
		return code;
	int kept = report_copy_not_released(func, folder, recorded);
	return code != 0 ? code : kept;  // a boot not prepared is what the user must see to first
}

void release_after_rollback(RunContext &run, const char *func) {
	SavedCopyHandle &copy = run.own_copy();
	if (!copy.held()) {
		remove_unmarked_copy(gszUpdateDir);
		return;
	}
	if (release_saved_copy(copy)) {
		copy = SavedCopyHandle{};
		return;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
	              "the old flash is whole, but its saved copy [%s] could not be released: the next run "
	              "finds the same old flash and writes nothing from it",
	              saved_copy_dir(copy.folder).c_str());
}

bool roll_back_flash(RunContext &run, std::span<const OldGeometry> old, const char *func,
                     const std::function<int()> &restore) {
	RollbackPlan plan = plan_rollback(run.flash(), old, run.group_update());
	RollbackDecision decision = plan.decision;
	run.set_rollback_plan(std::move(plan));
	switch (decision) {
	case RollbackDecision::kGroupUpdate:
		return true;
	case RollbackDecision::kNothingTouched:
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "nothing was changed on the flash, nothing to restore");
		return true;
	case RollbackDecision::kImpossible:
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func),
		              "the changed partitions cannot be restored from the record");
		report_backup_kept(func);
		return false;
	case RollbackDecision::kRestore:
		break;
	}
	int r = restore();
	if (r < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC(func), "UPDTRollBack() fail");
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(func), "Turn on the reinstall library flag...!!");
	if (r < 0) {
		report_backup_kept(func);
		return false;
	}
	return true;
}

}  // namespace kora::updater
