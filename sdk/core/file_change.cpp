// file_change.cpp - a change of several files with its intent record, and the
// recovery of a change a killed process left (see file_change.hpp).
#include "core/file_change.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <string_view>

#include "core/fd.hpp"

namespace kora {

namespace {

constexpr char kHeader[] = "kora-change 1";
constexpr char kCommitLine[] = "commit";
FileChange *g_current = nullptr;

// ---- Paths in the record --------------------------------------------------------------

// A path as one word of a record line: blanks, control bytes and '%' as %XX.
std::string encode(std::string_view path) {
	std::string word;
	for (unsigned char c : path) {
		if (c <= ' ' || c == '%' || c == 0x7f) {
			char hex[4];
			std::snprintf(hex, sizeof hex, "%%%02X", c);
			word += hex;
		} else {
			word += static_cast<char>(c);
		}
	}
	return word;
}

// ---- Identities ------------------------------------------------------------------------

// A file as stat saw it; all zero when it is not there.
struct Identity {
	int64_t dev = 0, ino = 0, size = 0, mtime_sec = 0, mtime_nsec = 0;
	bool operator==(const Identity &) const = default;
};

Identity identity_of(const std::string &path) noexcept {
	struct stat st;
	if (::lstat(path.c_str(), &st) != 0)
		return Identity{};
	return Identity{static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
	                static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
	                static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// ---- Small file-system steps ---------------------------------------------------------

// Removes the record, then makes its removal durable.
void remove_record() noexcept {
	if (::unlink(kChangeRecordPath) != 0 && errno != ENOENT) {
		Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "remove", kChangeRecordPath);
	}
	(void)sync_directory(directory_of(kChangeRecordPath));
}

void remove_cache_files(const std::vector<std::string> &caches) noexcept {
	for (const std::string &path : caches)
		if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
			Status st = Status::FromErrno(KLIB_ERR_WRITE);
			KORA_LOG_FAILURE(st, "remove the cache file", path.c_str());
		}
}

// Renames one folder, never over another; a folder gone or one already there at the
// new name is left (logged).
void move_folder(const std::string &from, const std::string &to) noexcept {
	before_replace(to.c_str());
	if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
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

// The record: what the change may touch and, with the moves, what it does.
Status FileChange::write_record(bool with_moves) noexcept {
	try {
		std::ostringstream text;
		text << kHeader << '\n';
		for (const std::string &cache : caches_)
			text << "cache " << encode(cache) << '\n';
		for (const std::string &file : files_)
			text << "file " << encode(file) << '\n';
		if (with_moves) {
			for (const Move &move : moves_) {
				const Identity id = identity_of(move.target);
				text << "move " << encode(move.temp) << ' ' << encode(move.target) << ' ' << id.dev << ' ' << id.ino
				     << ' ' << id.size << ' ' << id.mtime_sec << ' ' << id.mtime_nsec << '\n';
			}
			for (const FolderMove &folder : folders_)
				text << "folder " << encode(folder.from) << ' ' << encode(folder.to) << '\n';
			text << kCommitLine << '\n';
		}
		const std::string record = text.str();
		AtomicFile out;
		Status st = out.open(kChangeRecordPath, FileAttributes::owned(::geteuid(), ::getegid(), 0600));
		if (st.ok())
			st = out.write(record.data(), record.size());
		if (st.ok())
			st = out.commit();
		if (!st.ok())
			out.abandon();  // a copy kept by a failed rename is no record
		else
			recorded_ = true;
		return st;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

// Moves the files in their order. The first that cannot be moved stops the moves:
// it and those after it stay as they were (their temporary files removed), as a
// failed dump always left them.
Status FileChange::move_files() noexcept {
	Status first;
	std::set<std::string> dirs;
	for (Move &move : moves_) {
		if (first.ok()) {
			before_replace(move.target.c_str());
			if (::rename(move.temp.c_str(), move.target.c_str()) != 0) {
				first = Status::FromErrno(KLIB_ERR_RENAME);
				KORA_LOG_FAILURE(first, "rename", move.temp.c_str());
			}
		}
		if (!first.ok()) {
			(void)::unlink(move.temp.c_str());
			failed_.insert(move.target);
		}
		(void)move.hold.close();
		try {
			dirs.insert(directory_of(move.target));
		} catch (const std::bad_alloc &) {
			(void)sync_directory(directory_of(move.target));
		}
	}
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
	Status st = move_files();
	if (st.ok())
		move_folders();  // a folder follows only the files it belongs with
	end();
	return st;
}

void FileChange::drop_temps() noexcept {
	for (Move &move : moves_) {
		(void)::unlink(move.temp.c_str());
		(void)move.hold.close();
	}
	moves_.clear();
}

void FileChange::end() noexcept {
	if (recorded_)
		remove_record();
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
		remove_record();
	state_ = State::kDone;
}

void FileChange::discard() noexcept {
	if (state_ == State::kDone)
		return;
	drop_temps();
	folders_.clear();
	if (recorded_)
		remove_record();
	state_ = State::kDone;
}

// ---- The current change ---------------------------------------------------------------

FileChange *current_file_change() noexcept { return g_current; }

FileChangeScope::FileChangeScope(FileChange *change) noexcept : previous_(g_current) { g_current = change; }

FileChangeScope::~FileChangeScope() { g_current = previous_; }

}  // namespace kora
