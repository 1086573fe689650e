// interrupted_run.cpp - a run that finds an unfinished run finishes it before
// anything else: before it enters or analyses its package, before anything touches
// the flash. That run was cut off (a power loss) or its rollback did not complete,
// so the flash may be neither the old one nor the new one, and its saved copy is the
// only good copy. The record of the unfinished run (/etc/updater.unfinished) says
// where that copy lies, whichever package directory this run was started from;
// without a record, the located package directory's own b@ckup is looked at.
//
// Nothing is written from the copy before every file of it has proved itself
// against its mark (saved_copy.h); a copy, a mark or a record that cannot be used
// stops the run with 15 and the flash exactly as the cut-off run left it. Then the
// old flash is put back whole and read back against the mark's digests, the mark,
// the record and that b@ckup go, and the run updates as any other.
#include <cstdio>
#include <string>

#include "context/update_codes.h"
#include "context/update_state.h"
#include "flash/flash_end.h"
#include "flash/restore_saved.h"
#include "flash/saved_copy.h"
#include "flash/unfinished_run.h"
#include "msys/msys.h"
#include "report/log.h"
#include "report/report.h"
#include "run/driver_steps.h"

namespace kora::updater {

namespace {

constexpr const char *kRestoreFailedMessage =
	"An earlier update did not finish and the previous firmware could not be put back from its "
	"saved copy. Do not restart the system: the saved copy of the flash stays in b@ckup of the "
	"update package.";
constexpr const char *kCopyUnusableMessage =
	"An earlier update did not finish and the saved copy of the flash cannot be used%s. Nothing was "
	"written: the flash is as the interrupted update left it. Do not restart the system.";

void log_both(const std::string &text) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction), "%s", text.c_str());
	UPDTLog(text.c_str());
}

// A name for the message file: its line holds no double quote and no control
// character.
std::string message_safe(const std::string &text) {
	std::string safe;
	for (unsigned char c : text)
		safe += c < 0x20 || c == '"' || c == 0x7F ? '?' : static_cast<char>(c);
	return safe;
}

// The saved copy, its mark or the record cannot be used: nothing was written.
// `copy_name` is the file of the copy that failed its proof ("" for the folder, the
// mark or the record). 15.
int stop_untouched(const std::string &why, const std::string &copy_name = "") {
	log_both(why + "; the flash is as the interrupted update left it, nothing was written");
	std::string which = copy_name.empty() ? "" : " (the copy " + message_safe(copy_name) + " failed its check)";
	char szMessage[512];
	snprintf(szMessage, sizeof(szMessage), kCopyUnusableMessage, which.c_str());
	UPDTWriteMessage(szMessage);
	return UPDT_ERR_SAVE_PARTITIONS;
}

int report_restore_failed(const std::string &folder) {
	log_both("the old flash could not be put back from the saved copy in " + saved_copy_dir(folder) +
	         " (it may be partly written back); the saved copy stays marked in use, nothing else was done");
	UPDTWriteMessage(kRestoreFailedMessage);
	return UPDT_ERR_SAVE_PARTITIONS;
}

// Where the unfinished run's saved copy lies: the record's package directory, or
// the located package directory. 0, or 15 (reported) for a record that may not be used.
int locate_unfinished(std::string *folder, bool *recorded) {
	std::string why;
	switch (read_unfinished_run(folder, &why)) {
	case UnfinishedRun::kRefused:
		return stop_untouched(why);
	case UnfinishedRun::kFolder:
		*recorded = true;
		return 0;
	case UnfinishedRun::kNone:
		*folder = gszUpdateDir;
		*recorded = false;
		return 0;
	}
	return 0;
}

// A copy that is not marked in use: nothing to finish. A record naming a b@ckup that
// is gone is an unfinished run whose only copy was lost: 15. A record naming a
// b@ckup without a mark belongs to a run that ended: it goes. 0 or 15.
int nothing_in_use(SavedCopyState state, const std::string &folder, bool recorded) {
	if (!recorded)
		return 0;
	if (state == SavedCopyState::kNone)
		return stop_untouched("the saved copy " + saved_copy_dir(folder) + " of the unfinished update that [" +
		                      kUnfinishedRunRecord + "] names is gone");
	if (!forget_unfinished_run(folder))
		return stop_untouched("the record [" + std::string(kUnfinishedRunRecord) + "] of an update that ended cannot be removed");
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
	              "the update that [%s] named ended, its record is removed", kUnfinishedRunRecord);
	return 0;
}

// The old flash back from the proved copy, read back; its mark, the record and the
// copy then go. 0, 23 or 15.
int put_old_flash_back(RunContext &run, const UpdateStages &stages, const SavedCopy &copy) {
	if (int code = check_preconditions(run); code != 0)
		return code;
	bool msys_flash = stages.is_msys_flash() == 1;
	bool back = msys_flash ? restore_saved_msys_flash(copy) : restore_saved_redboot_flash(copy);
	if (!back || !clear_saved_copy_mark(copy.folder()))
		return report_restore_failed(copy.folder());
	remove_partition_backup(copy.folder());
	log_both("the old flash is back and read back whole; the update starts again");
	return 0;
}

}  // namespace

int finish_unfinished_run(RunContext &run, const UpdateStages &stages) {
	std::string folder;
	bool recorded = false;
	if (int code = locate_unfinished(&folder, &recorded); code != 0)
		return code;
	SavedCopy copy;
	SavedCopyState state = copy.open(folder);
	if (state == SavedCopyState::kRefused)
		return stop_untouched(copy.why());
	if (state != SavedCopyState::kInUse)
		return nothing_in_use(state, folder, recorded);
	log_both("an earlier update did not finish: the old flash is put back from " + saved_copy_dir(folder) +
	         " first");
	if (!copy.prove())
		return stop_untouched(copy.why(), copy.failed_copy());
	return put_old_flash_back(run, stages, copy);
}

}  // namespace kora::updater
