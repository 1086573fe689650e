// interrupted_run.cpp - a run that finds an unfinished run finishes it before
// anything else: before it enters or analyses its package, before anything touches
// the flash. That run was cut off (a power loss) or its rollback did not complete,
// so the flash may be neither the old one nor the new one, and its saved copy is the
// only good copy. The record of the unfinished run (/etc/updater.unfinished) says
// where that copy lies, whichever package directory this run was started from;
// without a record, the located package directory's own b@ckup is looked at.
//
// Only the copy the record names (the very b@ckup directory, by device and inode,
// and the digest of its mark) is ever written, and nothing is written from it before
// every file of it has proved itself against its mark (saved_copy.h); a copy, a mark
// or a record that cannot be used, another directory at b@ckup's name (marked or
// not), none, a link, and a b@ckup marked in use that no record names, stop the run
// with 15, the record kept and the flash exactly as the cut-off run left it: a run
// never takes a copy of a half-written flash for the old one. Then the old flash is
// put back whole and read back against the mark's digests, what the next boot was
// prepared with undone (flash/next_boot.h), the mark, the record and that b@ckup go,
// and the run updates as any other. A record that says the new flash was verified
// has its copy released instead, never written. A record goes without anything
// written only for that very directory without its mark (a run that ended), and
// only when it is as a run makes b@ckup (root's, 0700): on a volume mounted anew
// another folder may carry the recorded numbers.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context/update_codes.h"
#include "context/update_state.h"
#include "core/fd.hpp"
#include "flash/flash_end.h"
#include "flash/next_boot.h"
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

constexpr const char *kCopyNotFoundMessage =
	"An earlier update did not finish and its saved copy of the flash, the folder %s%s, is not there%s. "
	"Nothing was written: the flash is as the interrupted update left it. Do not restart the system: put "
	"that very folder back at that name and run the update again.";
constexpr const char *kUndoFailedMessage =
	"An earlier update did not finish and its previous firmware is back on the flash, but what the next "
	"boot was prepared with could not be undone. Do not restart the system: run the update again.";

constexpr const char *kReleaseFailedMessage =
	"An earlier update completed, but the saved copy of its previous firmware could not be released. "
	"Nothing was written; run the update again once the update package's volume is writable.";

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

// The directory of `folder` whose device and inode are `identity`, when it lies
// there under another name (moved aside by the folder's owner): its path, else "".
std::string find_moved_folder(const std::string &folder, const DirIdentity &identity) {
	kora::UniqueFd dir(kora::robust_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
	std::vector<std::string> names;
	if (!dir || !kora::list_names(dir.get(), &names))
		return "";
	for (const std::string &name : names) {
		struct stat st {};
		if (name != kSavedCopyDir && fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
		    S_ISDIR(st.st_mode) && identity == DirIdentity{true, st.st_dev, st.st_ino})
			return folder + "/" + name;
	}
	return "";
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

// A copy that a run whose new flash was verified left could not be released: 4,
// nothing written.
int report_release_failed(const std::string &folder) {
	log_both("the saved copy in " + saved_copy_dir(folder) + " of an update that ended with its new flash "
	         "verified could not be released; nothing was written");
	UPDTWriteMessage(kReleaseFailedMessage);
	return UPDT_ERR_COPY_NOT_RELEASED;
}

int report_restore_failed(const std::string &folder) {
	log_both("the old flash could not be put back from the saved copy in " + saved_copy_dir(folder) +
	         " (it may be partly written back); the saved copy stays marked in use, nothing else was done");
	UPDTWriteMessage(kRestoreFailedMessage);
	return UPDT_ERR_SAVE_PARTITIONS;
}

// What is at b@ckup's name, opened as `state`, when it is not the directory the
// record names.
std::string found_instead(SavedCopyState state, const SavedCopy &copy) {
	switch (state) {
	case SavedCopyState::kNone:
		return "nothing is at that name";
	case SavedCopyState::kRefused:
		return copy.why();
	case SavedCopyState::kUnmarked:
	case SavedCopyState::kInUse:
		break;
	}
	return std::string("another directory") + (state == SavedCopyState::kInUse ? ", marked in use," : "") +
	       " is at that name" + identity_of(copy.handle().dir.get()).text();
}

// The directory the record names is not at its name (`found` says what is there:
// nothing, a link, another directory, marked or not): nothing is written from
// whatever is there and the record stays, 15. Says where the copy was, where it is
// when it was only moved inside the package folder, and what to do.
int stop_copy_not_found(const UnfinishedRecord &record, const std::string &found) {
	std::string dir = saved_copy_dir(record.folder);
	// Named by the folder's owner: no line break nor control character reaches the log.
	std::string moved = message_safe(find_moved_folder(record.folder, record.copy_dir));
	log_both("the saved copy of the unfinished update that [" + std::string(kUnfinishedRunRecord) +
	         "] names was the folder [" + dir + "]" + record.copy_dir.text() + ": " + found +
	         (moved.empty() ? "" : "; that folder is now [" + moved + "]") + "; put that very folder back at [" +
	         dir + "] and run the update again. The flash is as the interrupted update left it, nothing was written");
	char szMessage[1024];
	snprintf(szMessage, sizeof(szMessage), kCopyNotFoundMessage, message_safe(dir).c_str(),
	         message_safe(record.copy_dir.text()).c_str(),
	         moved.empty() ? "" : (" (it is now " + moved + ")").c_str());
	UPDTWriteMessage(szMessage);
	return UPDT_ERR_SAVE_PARTITIONS;
}

// The record's copy without its mark. The very directory the record names, unmarked,
// belongs to a run that ended (its mark goes before its record): the record goes, 0.
// Its numbers alone do not make it that directory: on a volume mounted anew (a
// tmpfs, a disk plugged in again) the package folder's owner may give a folder of
// his own the recorded device and inode; only a folder as a run makes b@ckup is
// taken for it, any other stops the run as a folder that is not the copy (15). A
// record that names no directory (an earlier updater's, or one written by hand)
// cannot tell its b@ckup from any other directory put at that name: 15.
int forget_ended_run(const UnfinishedRecord &record, const SavedCopy &copy) {
	if (!record.copy_dir.known)
		return stop_untouched("the record [" + std::string(kUnfinishedRunRecord) + "] names no directory and " +
		                      saved_copy_dir(record.folder) + " holds no mark: whether it is the copy of the "
		                      "unfinished update cannot be told");
	if (std::string unlike = unlike_a_saved_copy_dir(copy.handle().dir.get()); !unlike.empty())
		return stop_copy_not_found(record, "a directory with its device and inode is at that name, but it " + unlike +
		                                       ": not the folder an update made (its volume mounted anew?)");
	if (!forget_unfinished_run(record.folder))
		return stop_untouched("the record [" + std::string(kUnfinishedRunRecord) + "] of an update that ended cannot be removed");
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
	              "the update that [%s] named ended, its record is removed", kUnfinishedRunRecord);
	return 0;
}

// The old flash is back, but what the next boot was prepared with could not be
// undone: 15, the mark and the record kept (the next run, finding the old flash
// there, writes nothing and tries the undoing again).
int report_undo_failed(const std::string &why) {
	log_both("the old flash is back and read back whole, but " + why +
	         "; the saved copy stays marked in use and the record stays");
	UPDTWriteMessage(kUndoFailedMessage);
	return UPDT_ERR_SAVE_PARTITIONS;
}

// The old flash back from the proved copy, read back, and what the next boot was
// prepared with undone (judged before anything is written: 15 when that cannot be
// told); the copy is then released (its mark, the record, its files). 0, 23 or 15.
// A record that names its b@ckup is a run's own, and a run prepares the next boot
// only once its record says the new flash is verified (or its mark is gone): "in-use"
// with the mark there, the cut-off run prepared nothing, and the archive and marker
// are an earlier update's, whatever their times now say (the owner of the archive
// may change its status change time). Only a record of two lines (written by hand)
// has the next boot judged by those times.
int put_old_flash_back(RunContext &run, const UpdateStages &stages, const SavedCopy &copy,
                       const UnfinishedRecord &record) {
	NextBootUndo undo;
	std::string why;
	if (!record.copy_dir.known && !plan_next_boot_undo(copy.folder(), copy.handle(), &undo, &why))
		return stop_untouched(why);
	if (int code = check_preconditions(run); code != 0)
		return code;
	bool msys_flash = stages.is_msys_flash() == 1;
	bool back = msys_flash ? restore_saved_msys_flash(copy) : restore_saved_redboot_flash(copy);
	if (!back)
		return report_restore_failed(copy.folder());
	if (!undo_next_boot(copy.folder(), undo, &why))
		return report_undo_failed(why);
	if (undo.archive_back)
		log_both(std::string(kUpgradeArchive) + " of the new flash is back in " + copy.folder() + " as " +
		         kPackageArchive);
	if (!undo.marker.empty())
		log_both("the orderly-shutdown marker " + undo.marker + " of the new flash is removed");
	if (!release_saved_copy(copy.handle()))
		return report_restore_failed(copy.folder());
	log_both("the old flash is back and read back whole; the update starts again");
	return 0;
}

// A record "in-use": the old flash put back from the copy it names, and from no
// other: the very directory it names (device and inode), whose mark is the recorded
// one. A record that names no directory takes the b@ckup at its name only when that
// is marked with the recorded mark. 0, 23 or 15.
int finish_in_use(RunContext &run, const UpdateStages &stages, const UnfinishedRecord &record) {
	SavedCopy copy;
	SavedCopyState state = copy.open(record.folder);
	if (record.copy_dir.known && !(identity_of(copy.handle().dir.get()) == record.copy_dir))
		return stop_copy_not_found(record, found_instead(state, copy));
	if (state == SavedCopyState::kRefused)
		return stop_untouched(copy.why());
	if (state == SavedCopyState::kNone)
		return stop_untouched("the saved copy " + saved_copy_dir(record.folder) + " of the unfinished update that [" +
		                      kUnfinishedRunRecord + "] names is gone");
	if (state == SavedCopyState::kUnmarked)
		return forget_ended_run(record, copy);
	if (copy.handle().mark_digest != record.mark)
		return stop_untouched("the mark of the saved copy " + saved_copy_dir(record.folder) +
		                      " is not the one that [" + kUnfinishedRunRecord +
		                      "] names (an older copy put back in its place?): it is never written");
	log_both("an earlier update did not finish: the old flash is put back from " + saved_copy_dir(record.folder) +
	         " first");
	if (!copy.prove())
		return stop_untouched(copy.why(), copy.failed_copy());
	return put_old_flash_back(run, stages, copy, record);
}

// A record "new-flash-verified": that run's new flash is whole, its copy is released
// and never written. A b@ckup there that is not that run's (another directory than
// the one the record names, or another mark) is left as it is. 0, or 4 when the copy
// cannot be released.
int finish_verified(const UnfinishedRecord &record) {
	SavedCopy copy;
	SavedCopyState state = copy.open(record.folder);
	bool same_dir = !record.copy_dir.known || identity_of(copy.handle().dir.get()) == record.copy_dir;
	log_both("an earlier update ended with its new flash verified: its saved copy in " +
	         saved_copy_dir(record.folder) + " is released, never written");
	if (state == SavedCopyState::kInUse && same_dir && copy.handle().mark_digest == record.mark)
		return release_saved_copy(copy.handle()) ? 0 : report_release_failed(record.folder);
	if (state == SavedCopyState::kInUse || state == SavedCopyState::kRefused ||
	    (state == SavedCopyState::kUnmarked && !same_dir))
		log_both("the saved copy " + saved_copy_dir(record.folder) + " is not the one that [" +
		         kUnfinishedRunRecord + "] names: it is left as it is and never written");
	if (!forget_unfinished_run(record.folder))
		return report_release_failed(record.folder);
	if (state == SavedCopyState::kUnmarked && same_dir)
		remove_unmarked_copy(record.folder);
	return 0;
}

// A b@ckup of the located package directory that no record names: one marked in use
// is never written (the record that would say which copy is current is not there:
// an older copy brought back, or a run cut off where /etc does not survive). 0 or 15.
int refuse_unrecorded_copy(const std::string &folder) {
	if (folder.empty())
		return 0;  // no package directory located
	SavedCopy copy;
	switch (copy.open(folder)) {
	case SavedCopyState::kNone:
	case SavedCopyState::kUnmarked:
		return 0;
	case SavedCopyState::kRefused:
		return stop_untouched(copy.why());
	case SavedCopyState::kInUse:
		break;
	}
	return stop_untouched("the saved copy " + saved_copy_dir(folder) + " is marked in use, but no record of an "
	                      "unfinished update names it: it is never written");
}

}  // namespace

int finish_unfinished_run(RunContext &run, const UpdateStages &stages) {
	UnfinishedRecord record;
	std::string why;
	switch (read_unfinished_run(&record, &why)) {
	case UnfinishedRun::kRefused:
		return stop_untouched(why);
	case UnfinishedRun::kNone:
		return refuse_unrecorded_copy(gszUpdateDir);
	case UnfinishedRun::kFolder:
		break;
	}
	int code = record.state == RecordedState::kInUse ? finish_in_use(run, stages, record) : finish_verified(record);
	return code != 0 ? code : refuse_unrecorded_copy(gszUpdateDir);
}

}  // namespace kora::updater
