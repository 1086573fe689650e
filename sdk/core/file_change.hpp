// file_change.hpp - one change of several files, made whole: a process killed part way
// leaves it finished or undone by the next caller, never half made.
//
// The account files, their caches, smb.conf, the group files, the FTP chroot list and
// the network-backup files change together when a user is renamed; each file is
// replaced atomically (core/atomic_file.hpp), but a kill between two replacements
// would leave files that disagree for good. A FileChange keeps an intent record, a
// file of root's in /etc (a directory only root may write), which says what the
// change does before it does it:
//
//   begin()   records what the change may touch: the cache files that will hold part
//             of it before the text files do, and the text files it may replace. A
//             record already there (another change's, left pending) is never
//             replaced: begin() fails and nothing may change.
//   add()     takes each new file finished (written, synced, under its temporary
//             name, still held by this process) instead of moving it in.
//   commit()  records each move (temporary file, target, and the target's identity
//             as it stands now) and the folders to rename, then moves everything in,
//             syncs the directories and removes the record.
//
// The change holds the record's flock exclusive from its first write (before the
// record bears its name) to its removal, so a record nobody holds that way is one a
// killed process left (file_change_left()). Whoever looks at a record takes its flock
// shared, never exclusive: a look never makes a left record seem live. Every lock
// of the files a change may name finishes or undoes such a record before its taker
// goes on (lock/lock_table.hpp, settle_left_change), through recover_file_change():
//   - a record without its moves (killed before the commit): the change is undone:
//     the named cache files are removed, so they are built again from the text
//     files, which never changed, and the temporary files a dead writer left are
//     removed;
//   - a record with its moves (killed during the commit): the change is finished:
//     each temporary file still there is moved over its target (only while the
//     target is still the file recorded: a file changed since by someone else is
//     never replaced with an older change), the folders are renamed, and the named
//     cache files are removed so that they are built from the files as they now
//     stand.
// Either way the record is removed last.
//
// A move the system refuses (not a kill: a busy mount point) after others were made
// leaves the change committed and unfinished: the record stays, naming what is left to
// move (the refused file's temporary and those after it are kept), and the next
// recovery finishes it once the obstacle is gone; until then every taker of those
// locks fails. Refused at the first move, nothing is in yet: the change is undone.
//
// A change of a single file with nothing begun moves it in directly (one rename is
// whole already) and writes no record.
//
// The change this process is making is current while a FileChangeScope lives: the
// cache dumps then join it instead of moving their files in themselves, and the
// caches take a file the change will move in for the text file it replaces
// (pending()).
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/status.hpp"
#include "kora/ftp.h"
#include "kora/netbkp.h"

namespace kora {

// The intent record's path.
inline constexpr char kChangeRecordPath[] = "/etc/.kora-change";

// The files a change may name that are guarded by a lock of their own (their
// SettingsLock, core/settings_file.hpp) rather than by the account locks: the rsync
// daemon's files (rsyncd.conf's lock guards rsyncd.secrets too) and the FTP chroot
// list. A holder of several takes the account locks first, then these in this order.
inline constexpr const char *kChangeFileLocks[] = {SZF_RSYNCD_CONF, SZF_FTP_CHROOT_LIST};

class KORA_INTERNAL FileChange {
 public:
	FileChange() noexcept = default;
	FileChange(const FileChange &) = delete;
	FileChange &operator=(const FileChange &) = delete;
	// A change neither committed nor discarded is abandoned.
	~FileChange();

	// Writes the record of what the change may touch, before anything is touched:
	// `caches` (cache files, removed when the change is undone) and `files` (text
	// files, whose dead writers' temporary files an undo removes). KLIB_ERR_OPEN,
	// KLIB_ERR_WRITE, KLIB_ERR_RENAME (the record could not be written: nothing may
	// change; with EEXIST, another change's record is there).
	Status begin(std::vector<std::string> caches, std::vector<std::string> files);
	// Names the same without writing a record yet: a change that only moves files in
	// (a dump of its own) records them with its moves at commit().
	void touches(std::vector<std::string> caches, std::vector<std::string> files);

	// Takes a finished file (AtomicFile::finish) to move in at commit(); one taken
	// before for the same target is removed and replaced. KLIB_ERR_BAD_PARAMETER for a
	// file that is not finished.
	Status add(AtomicFile &file);
	Status add(AtomicFile::Finished finished);
	// A folder to rename once the files are in (never over an existing one): a home
	// folder that follows its account.
	Status add_folder_move(std::string from, std::string to);

	// The temporary file that is to replace `target`, or nullptr.
	const char *pending(const char *target) const noexcept;
	// Whether anything is to be moved in.
	bool has_moves() const noexcept { return !moves_.empty() || !folders_.empty(); }

	// Records the moves, moves every file in (in the order taken), renames the
	// folders, syncs and removes the record. A move that fails (not a kill: a rename
	// the system refuses) stops the moves, and failed() names the files not moved:
	// after the first move the record stays with what is left (see above); at the
	// first, or without a record, the change is undone. The first failure is returned
	// (KLIB_ERR_RENAME, KLIB_ERR_WRITE for a sync); a record that cannot be written
	// moves nothing (the change is abandoned).
	Status commit();
	// Whether commit() left `target` as it was (or never moved it: the whole commit
	// failed).
	bool failed(const char *target) const noexcept;

	// Undoes what is not committed: the temporary files taken are removed, the cache
	// files named at begin() removed (built again from the unchanged files), the
	// record removed.
	void abandon() noexcept;
	// Ends a change that changed nothing: the temporary files taken and the record
	// go, the caches stay.
	void discard() noexcept;

 private:
	struct Move {
		std::string temp;
		std::string target;
		UniqueFd hold;
	};
	struct FolderMove {
		std::string from;
		std::string to;
	};
	enum class State { kIdle, kBegun, kDone };

	Status write_record(bool with_moves) noexcept;
	Status move_files(size_t *moved) noexcept;
	void move_folders() noexcept;
	void keep_left(size_t moved) noexcept;
	void undo_commit() noexcept;
	void drop_temps() noexcept;
	void drop_record() noexcept;
	void end() noexcept;

	State state_ = State::kIdle;
	std::vector<std::string> caches_;
	std::vector<std::string> files_;
	std::vector<Move> moves_;
	std::vector<FolderMove> folders_;
	std::set<std::string> failed_;
	bool all_failed_ = false;
	bool recorded_ = false;  // the record is there
	UniqueFd record_hold_;   // its flock while it is
};

// Finishes or undoes the change a killed process left (see above). Call with every
// lock of the files a change touches held exclusively, as root; Ok when there was
// no record or a live change holds it. KLIB_ERR_OPEN / KLIB_ERR_READ when the record
// cannot be read, KLIB_ERR_PERMISSION for a record that is not root's (left as it is,
// logged), KLIB_ERR_RENAME when a move is refused again (the record kept with what is
// left).
KORA_INTERNAL Status recover_file_change() noexcept;
// Whether an intent record is there that no live change holds (one stat when there
// is none): a change a killed process left, or one whose move was refused.
KORA_INTERNAL bool file_change_left() noexcept;

// The change this process is making, or nullptr.
KORA_INTERNAL FileChange *current_file_change() noexcept;
// Makes `change` the current one while it lives, the one before it again after.
class KORA_INTERNAL FileChangeScope {
 public:
	explicit FileChangeScope(FileChange *change) noexcept;
	FileChangeScope(const FileChangeScope &) = delete;
	FileChangeScope &operator=(const FileChangeScope &) = delete;
	~FileChangeScope();

 private:
	FileChange *previous_;
};

}  // namespace kora
