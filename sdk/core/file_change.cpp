// file_change.cpp - a change of several files with its intent record, and the
// recovery of a change a killed process left (see file_change.hpp).
#include "core/file_change.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/fd.hpp"
#include "core/file_change_record.hpp"
#include "core/free_name.hpp"

namespace kora {

namespace {

FileChange *g_current = nullptr;

// ---- Small file-system steps ---------------------------------------------------------

// Removes the record, then makes its removal durable.
void remove_record() noexcept {
	if (::unlink(kChangeRecordPath) != 0 && errno != ENOENT) {
		Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "remove", kChangeRecordPath);
	}
	try {
		(void)sync_directory(directory_of(kChangeRecordPath));
	} catch (const std::bad_alloc &) {
		// the removal stands; only its durability is left to the next sync
	}
}

void remove_cache_files(const std::vector<std::string> &caches) noexcept {
	for (const std::string &path : caches)
		if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
			Status st = Status::FromErrno(KLIB_ERR_WRITE);
			KORA_LOG_FAILURE(st, "remove the cache file", path.c_str());
		}
}

// Renames one folder, never over another (on every kernel: core/free_name.hpp); a
// folder gone or one already there at the new name is left (logged), as is one the
// system refuses to move.
void move_folder(const std::string &from, const std::string &to) noexcept {
	before_replace(to.c_str());
	if (move_recorded_folder(from.c_str(), to.c_str()) == 0) {
		(void)sync_directory(directory_of(to));
		return;
	}
	const int error = errno;
	if (error == EEXIST)
		KORA_LOG_ERR("home folder %s exists: %s left as it is", to.c_str(), from.c_str());
	else if (error != ENOENT)  // no folder to move
		KORA_LOG_ERRNO(LOG_ERR, error, "rename %s to %s failed: %m", from.c_str(), to.c_str());
}

}  // namespace

// ---- FileChange ------------------------------------------------------------------------

FileChange::~FileChange() {
	if (state_ != State::kDone)
		abandon();
}

Status FileChange::begin(std::vector<std::string> caches, std::vector<std::string> files) {
	caches_ = std::move(caches);
	files_ = std::move(files);
	Status st = write_record(false);
	if (st.ok())
		state_ = State::kBegun;
	return st;
}

void FileChange::touches(std::vector<std::string> caches, std::vector<std::string> files) {
	caches_ = std::move(caches);
	files_ = std::move(files);
}

Status FileChange::add(AtomicFile &file) { return add(file.hand_over()); }

Status FileChange::add(AtomicFile::Finished finished) {
	if (finished.temp.empty() || finished.target.empty())
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	for (Move &move : moves_)
		if (move.target == finished.target) {
			(void)::unlink(move.temp.c_str());  // replaced by the newer file
			move.temp = std::move(finished.temp);
			move.hold = std::move(finished.hold);
			return Status::Ok();
		}
	moves_.push_back(Move{std::move(finished.temp), std::move(finished.target), std::move(finished.hold)});
	return Status::Ok();
}

Status FileChange::add_folder_move(std::string from, std::string to) {
	folders_.push_back(FolderMove{std::move(from), std::move(to)});
	return Status::Ok();
}

const char *FileChange::pending(const char *target) const noexcept {
	for (const Move &move : moves_)
		if (move.target == target)
			return move.temp.c_str();
	return nullptr;
}

bool FileChange::failed(const char *target) const noexcept {
	return all_failed_ || failed_.count(target) != 0;
}

// The record: what the change may touch and, with the moves, what it does. The
// change's first record never replaces one that is there; a later one replaces its
// own. The flock goes over to each new record before the old one is replaced.
Status FileChange::write_record(bool with_moves) noexcept {
	try {
		ChangeRecord record;
		record.caches = caches_;
		record.files = files_;
		if (with_moves) {
			for (const Move &move : moves_) {
				ChangeRecord::Move recorded{move.temp, move.target, {}};
				record_identity(move.target, recorded.id);
				record.moves.push_back(std::move(recorded));
			}
			for (const FolderMove &folder : folders_)
				record.folders.emplace_back(folder.from, folder.to);
			record.committed = true;
		}
		UniqueFd hold;
		Status st = write_change_record(change_record_text(record),
		                                recorded_ ? Placement::kReplace : Placement::kCreateOnly, &hold);
		if (hold) {  // there, even when only the folder's sync failed
			record_hold_ = std::move(hold);
			recorded_ = true;
		}
		if (!recorded_ && st.code() == KLIB_ERR_RENAME && st.sys_errno() == EEXIST)
			KORA_LOG_ERR("a change of files is pending (%s): left as it is, nothing changed", kChangeRecordPath);
		return st;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

// Moves the files in their order, up to the first that cannot be moved; *moved
// counts those moved in.
Status FileChange::move_files(size_t *moved) noexcept {
	*moved = 0;
	std::set<std::string> dirs;
	for (Move &move : moves_) {
		before_replace(move.target.c_str());
		if (::rename(move.temp.c_str(), move.target.c_str()) != 0) {
			Status st = Status::FromErrno(KLIB_ERR_RENAME);
			KORA_LOG_FAILURE(st, "rename", move.temp.c_str());
			for (size_t i = *moved; i < moves_.size(); ++i)
				failed_.insert(moves_[i].target);
			return st;
		}
		++*moved;
		(void)move.hold.close();
		try {
			dirs.insert(directory_of(move.target));
		} catch (const std::bad_alloc &) {
			(void)sync_directory(directory_of(move.target));
		}
	}
	Status first;
	for (const std::string &dir : dirs)
		if (Status st = sync_directory(dir); !st.ok() && first.ok())
			first = st;
	return first;
}

void FileChange::move_folders() noexcept {
	for (const FolderMove &folder : folders_)
		move_folder(folder.from, folder.to);
}

Status FileChange::commit() {
	if (state_ == State::kDone)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	// One file and nothing begun needs no record: its rename is whole already.
	const bool several = moves_.size() + folders_.size() > 1;
	if (several || (state_ == State::kBegun && (!moves_.empty() || !folders_.empty()))) {
		if (Status st = write_record(true); !st.ok()) {
			all_failed_ = true;
			abandon();
			return st;
		}
	}
	size_t moved = 0;
	Status st = move_files(&moved);
	if (moved == moves_.size()) {
		move_folders();  // a folder follows only the files it belongs with
		end();
	} else if (recorded_ && moved > 0) {
		keep_left(moved);
	} else {
		undo_commit();
	}
	return st;
}

// A move refused after others were made: the change is committed and stays so. The
// record keeps what is left (the refused file on, and the folders) with the targets'
// recorded identities, and the temporary files wait, unheld, for the next recovery.
// When the shorter record cannot be written the full one stays: its moves made have
// no temporary file any more, so a recovery passes over them.
void FileChange::keep_left(size_t moved) noexcept {
	moves_.erase(moves_.begin(), moves_.begin() + static_cast<std::ptrdiff_t>(moved));
	(void)write_record(true);
	KORA_LOG_ERR("a change of files stopped at %s: kept in %s, finished by the next call", moves_[0].target.c_str(),
	             kChangeRecordPath);
	for (Move &move : moves_)
		(void)move.hold.close();
	moves_.clear();
	folders_.clear();
	(void)record_hold_.close();  // from now on a record nobody holds: left to a recovery
	recorded_ = false;
	state_ = State::kDone;
}

// A move refused before any was made: nothing is in, so the change is undone. The
// record goes first: killed part way, this leaves no committed record whose
// temporary files are half gone.
void FileChange::undo_commit() noexcept {
	if (recorded_)
		drop_record();
	drop_temps();
	remove_cache_files(caches_);
	folders_.clear();
	state_ = State::kDone;
}

void FileChange::drop_temps() noexcept {
	for (Move &move : moves_) {
		(void)::unlink(move.temp.c_str());
		(void)move.hold.close();
	}
	moves_.clear();
}

void FileChange::drop_record() noexcept {
	remove_record();
	(void)record_hold_.close();
	recorded_ = false;
}

void FileChange::end() noexcept {
	if (recorded_)
		drop_record();
	moves_.clear();
	folders_.clear();
	state_ = State::kDone;
}

void FileChange::abandon() noexcept {
	if (state_ == State::kDone)
		return;
	drop_temps();
	remove_cache_files(caches_);
	folders_.clear();
	if (recorded_)
		drop_record();
	state_ = State::kDone;
}

void FileChange::discard() noexcept {
	if (state_ == State::kDone)
		return;
	drop_temps();
	folders_.clear();
	if (recorded_)
		drop_record();
	state_ = State::kDone;
}

// ---- The current change ---------------------------------------------------------------

FileChange *current_file_change() noexcept { return g_current; }

FileChangeScope::FileChangeScope(FileChange *change) noexcept : previous_(g_current) { g_current = change; }

FileChangeScope::~FileChangeScope() { g_current = previous_; }

}  // namespace kora
