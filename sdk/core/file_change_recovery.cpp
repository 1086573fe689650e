// file_change_recovery.cpp - the change a killed process left, finished or undone
// from its intent record (see file_change.hpp).
//
// The record is trusted only as root's own file in a directory only root writes,
// read without following a link or blocking on a FIFO. Even so, a move is done only
// for a temporary file named after its target ("<target>." and six letters or
// digits, a regular file of this user's) and only while the target is still the
// file the record names; a folder is renamed only between names of one directory,
// never over an existing one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_change.hpp"
#include "core/fd.hpp"

namespace kora {

namespace {

// A record larger than this is no record of ours.
constexpr off_t kMaxRecord = 1 << 20;

struct RecordedMove {
	std::string temp, target;
	int64_t id[5] = {};  // the target's dev, ino, size, mtime seconds and nanoseconds
};

struct Record {
	std::vector<std::string> caches, files;
	std::vector<RecordedMove> moves;
	std::vector<std::pair<std::string, std::string>> folders;
	bool committed = false;
};

// The record's text: root's regular file, nobody else may write it.
Status read_record(std::string *text, bool *present) {
	*present = false;
	UniqueFd fd(robust_open(kChangeRecordPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	if (!fd)
		return errno == ENOENT ? Status::Ok() : Status::FromErrno(KLIB_ERR_OPEN);
	*present = true;
	struct stat st;
	if (::fstat(fd.get(), &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0 ||
	    st.st_size > kMaxRecord)
		return Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	text->resize(static_cast<size_t>(st.st_size));
	ssize_t got = read_full(fd.get(), text->data(), text->size());
	if (got < 0)
		return Status::FromErrno(KLIB_ERR_READ);
	text->resize(static_cast<size_t>(got));
	return Status::Ok();
}

bool decode_word(std::istringstream &line, std::string *path) {
	std::string word;
	if (!(line >> word))
		return false;
	path->clear();
	for (size_t i = 0; i < word.size(); ++i) {
		if (word[i] != '%') {
			*path += word[i];
			continue;
		}
		unsigned value = 0;
		if (i + 2 >= word.size() || std::sscanf(word.substr(i + 1, 2).c_str(), "%2X", &value) != 1)
			return false;
		*path += static_cast<char>(value);
		i += 2;
	}
	return !path->empty() && (*path)[0] == '/' && path->find('\0') == std::string::npos;
}

// One line of the record into `record`; false for a line of no record of ours.
bool parse_line(const std::string &text, Record *record) {
	std::istringstream line(text);
	std::string kind;
	line >> kind;
	std::string a, b;
	if (kind == "cache" && decode_word(line, &a))
		record->caches.push_back(a);
	else if (kind == "file" && decode_word(line, &a))
		record->files.push_back(a);
	else if (kind == "folder" && decode_word(line, &a) && decode_word(line, &b))
		record->folders.emplace_back(a, b);
	else if (kind == "move" && decode_word(line, &a) && decode_word(line, &b)) {
		RecordedMove move{a, b, {}};
		for (int64_t &value : move.id)
			if (!(line >> value))
				return false;
		record->moves.push_back(std::move(move));
	} else if (kind == "commit")
		record->committed = true;
	else
		return false;
	return true;
}

Status parse_record(const std::string &text, Record *record) {
	std::istringstream lines(text);
	std::string line;
	if (!std::getline(lines, line) || line != "kora-change 1")
		return Status::Fail(KLIB_ERR_MALFORMED);
	while (std::getline(lines, line))
		if (!parse_line(line, record))
			return Status::Fail(KLIB_ERR_MALFORMED);
	return Status::Ok();
}

bool same_directory(const std::string &a, const std::string &b) {
	size_t sa = a.rfind('/'), sb = b.rfind('/');
	return sa == sb && a.compare(0, sa, b, 0, sb) == 0 && a.find("/..") == std::string::npos &&
	       b.find("/..") == std::string::npos;
}

// The target as the record's numbers say it stood.
bool target_unchanged(const RecordedMove &move) {
	struct stat st;
	int64_t now[5] = {};
	if (::lstat(move.target.c_str(), &st) == 0) {
		now[0] = static_cast<int64_t>(st.st_dev);
		now[1] = static_cast<int64_t>(st.st_ino);
		now[2] = static_cast<int64_t>(st.st_size);
		now[3] = static_cast<int64_t>(st.st_mtim.tv_sec);
		now[4] = static_cast<int64_t>(st.st_mtim.tv_nsec);
	}
	for (int i = 0; i < 5; ++i)
		if (now[i] != move.id[i])
			return false;
	return true;
}

void sync_dir_of(const std::string &path) noexcept {
	try {
		(void)sync_directory(directory_of(path));
	} catch (const std::bad_alloc &) {
		// Best effort, as every step of a recovery: the next call tries again.
	}
}

// A move the killed process did not make, made now.
void finish_move(const RecordedMove &move) {
	struct stat temp;
	if (!is_temporary_name(move.temp, move.target) || ::lstat(move.temp.c_str(), &temp) != 0)
		return;  // moved in already (or no file of ours)
	if (!S_ISREG(temp.st_mode) || temp.st_uid != ::geteuid()) {
		KORA_LOG_ERR("change record: %s is no file of the change, left as it is", move.temp.c_str());
		return;
	}
	if (!target_unchanged(move)) {
		KORA_LOG_ERR("change record: %s changed since, not replaced by %s", move.target.c_str(), move.temp.c_str());
		(void)::unlink(move.temp.c_str());
		return;
	}
	before_replace(move.target.c_str());
	if (::rename(move.temp.c_str(), move.target.c_str()) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_RENAME);
		KORA_LOG_FAILURE(st, "rename", move.temp.c_str());
		(void)::unlink(move.temp.c_str());
		return;
	}
	KORA_LOG(LOG_NOTICE, "change record: %s moved in after an interrupted change", move.target.c_str());
	sync_dir_of(move.target);
}

void finish_folder(const std::string &from, const std::string &to) {
	if (!same_directory(from, to))
		return;
	before_replace(to.c_str());
	if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
		sync_dir_of(to);
	else if (errno == EEXIST)
		KORA_LOG_ERR("home folder %s exists: %s left as it is", to.c_str(), from.c_str());
}

void carry_out(const Record &record) {
	if (record.committed) {
		for (const RecordedMove &move : record.moves)
			finish_move(move);
		for (const auto &[from, to] : record.folders)
			finish_folder(from, to);
	} else {
		for (const std::string &file : record.files)
			remove_stale_temporaries(file.c_str());
		KORA_LOG(LOG_NOTICE, "change record: an interrupted change undone");
	}
	// The caches were built from, or held part of, a change: built again from the
	// files as they now stand.
	for (const std::string &cache : record.caches)
		if (::unlink(cache.c_str()) != 0 && errno != ENOENT)
			KORA_LOG_ERRNO(LOG_ERR, errno, "remove the cache file %s failed: %m", cache.c_str());
}

}  // namespace

bool file_change_pending() noexcept {
	struct stat st;
	return ::lstat(kChangeRecordPath, &st) == 0;
}

Status recover_file_change() noexcept {
	try {
		std::string text;
		bool present = false;
		Status st = read_record(&text, &present);
		if (!present)
			return st;
		if (!st.ok()) {
			KORA_LOG_FAILURE(st, "read the change record", kChangeRecordPath);
			return st;
		}
		Record record;
		if (st = parse_record(text, &record); st.ok())
			carry_out(record);
		else
			KORA_LOG_ERR("change record %s is no record: removed", kChangeRecordPath);
		if (::unlink(kChangeRecordPath) != 0 && errno != ENOENT)
			return Status::FromErrno(KLIB_ERR_WRITE);
		sync_dir_of(kChangeRecordPath);
		return Status::Ok();
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

}  // namespace kora
