// file_change_recovery.cpp - the change a killed process left, finished or undone
// from its intent record (see file_change.hpp).
//
// The record is trusted only as root's own file in a directory only root writes,
// read without following a link or blocking on a FIFO, and only while no live change
// holds its flock. Even so, a move is done only for a temporary file named after its
// target (the atomic writer's "<target>.kora-tmp.XXXXXX", or an older release's
// "<target>.XXXXXX"; a regular file of this user's) and only while the target is still
// the file the record names; a folder is renamed only between names of one directory,
// never over an existing one but the empty folder of root's the move's own fallback
// made there. An undone change's temporary files are found by their name alone, so
// only the writer's own naming is removed there.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/fd.hpp"
#include "core/file_change.hpp"
#include "core/file_change_record.hpp"
#include "core/free_name.hpp"

namespace kora {

namespace {

// A record larger than this is no record of ours.
constexpr off_t kMaxRecord = 1 << 20;

bool same_file(const struct stat &a, const struct stat &b) noexcept {
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the record and takes its flock shared, without waiting: *fd stays empty when
// there is none, or when a live change holds it (*live). A live change holds it
// exclusive from before the record bears its name (the atomic writer flocks its
// temporary file first); probers, and the settler, take it shared, so that a prober
// never makes a record a killed process left look live to another, nor the reverse.
// The settler needs nothing more: it holds every lock of the change's files, so no
// other settler and no new change runs beside it.
Status open_record(UniqueFd *fd, bool *live) {
	*live = false;
	*fd = UniqueFd(robust_open(kChangeRecordPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	if (!*fd)
		return errno == ENOENT ? Status::Ok() : Status::FromErrno(KLIB_ERR_OPEN);
	struct stat held, named;
	if (::flock(fd->get(), LOCK_SH | LOCK_NB) != 0 || ::fstat(fd->get(), &held) != 0 ||
	    ::lstat(kChangeRecordPath, &named) != 0 || !same_file(held, named)) {
		*live = true;  // its change lives, or has just written it anew
		*fd = UniqueFd();
	}
	return Status::Ok();
}

// The record's text: root's regular file, nobody else may write it.
Status read_record(int fd, std::string *text) {
	struct stat st;
	if (::fstat(fd, &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0 || st.st_size > kMaxRecord)
		return Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	text->resize(static_cast<size_t>(st.st_size));
	ssize_t got = read_full(fd, text->data(), text->size());
	if (got < 0)
		return Status::FromErrno(KLIB_ERR_READ);
	text->resize(static_cast<size_t>(got));
	return Status::Ok();
}

bool same_directory(const std::string &a, const std::string &b) {
	size_t sa = a.rfind('/'), sb = b.rfind('/');
	return sa == sb && a.compare(0, sa, b, 0, sb) == 0 && a.find("/..") == std::string::npos &&
	       b.find("/..") == std::string::npos;
}

// The target as the record's numbers say it stood.
bool target_unchanged(const ChangeRecord::Move &move) {
	int64_t now[5];
	record_identity(move.target, now);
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

// A file the record may move over `target`: named as the change's temporary file, by
// this release or by an older one (a record a kill left before an update).
bool is_change_temporary(const std::string &temp, const std::string &target) noexcept {
	return is_temporary_name(temp, target) || is_former_temporary_name(temp, target);
}

// A move the killed process did not make, made now: 0, or the errno of a rename the
// system refused. A file moved in already, no file of the change's, or a target
// changed since (its temporary file removed) is passed over.
int finish_move(const ChangeRecord::Move &move) {
	struct stat temp;
	if (!is_change_temporary(move.temp, move.target) || ::lstat(move.temp.c_str(), &temp) != 0)
		return 0;  // moved in already (or no file of ours)
	if (!S_ISREG(temp.st_mode) || temp.st_uid != ::geteuid()) {
		KORA_LOG_ERR("change record: %s is no file of the change, left as it is", move.temp.c_str());
		return 0;
	}
	if (!target_unchanged(move)) {
		KORA_LOG_ERR("change record: %s changed since, not replaced by %s", move.target.c_str(), move.temp.c_str());
		(void)::unlink(move.temp.c_str());
		return 0;
	}
	before_replace(move.target.c_str());
	if (::rename(move.temp.c_str(), move.target.c_str()) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_RENAME);
		KORA_LOG_FAILURE(st, "rename", move.temp.c_str());
		return st.sys_errno();
	}
	KORA_LOG(LOG_NOTICE, "change record: %s moved in after an interrupted change", move.target.c_str());
	sync_dir_of(move.target);
	return 0;
}

// A folder move the killed process did not make or did not finish, made now, never
// over another folder (on every kernel: core/free_name.hpp, over the empty folder of
// its own the fallback made before a kill); one gone already is passed over, any
// other refusal logged.
void finish_folder(const std::string &from, const std::string &to) {
	if (!same_directory(from, to))
		return;
	before_replace(to.c_str());
	if (move_recorded_folder(from.c_str(), to.c_str()) == 0)
		sync_dir_of(to);
	else if (errno == EEXIST)
		KORA_LOG_ERR("home folder %s exists: %s left as it is", to.c_str(), from.c_str());
	else if (errno != ENOENT)  // moved already
		KORA_LOG_ERRNO(LOG_ERR, errno, "rename %s to %s failed: %m", from.c_str(), to.c_str());
}

// The record rewritten with what is left of it, from the move at `refused` on.
void keep_left(ChangeRecord record, size_t refused) {
	record.moves.erase(record.moves.begin(), record.moves.begin() + static_cast<std::ptrdiff_t>(refused));
	UniqueFd hold;
	if (Status st = write_change_record(change_record_text(record), Placement::kReplace, &hold); !st.ok())
		KORA_LOG_FAILURE(st, "write what is left of", kChangeRecordPath);  // the full record stays
	KORA_LOG_ERR("change record: %s refused its move again, kept for the next call",
	             record.moves[0].target.c_str());
}

// Finishes a committed change: the moves in order, up to one the system refuses
// (the record then keeps what is left: KLIB_ERR_RENAME), then the folders.
Status finish(const ChangeRecord &record) {
	for (size_t i = 0; i < record.moves.size(); ++i)
		if (int refused = finish_move(record.moves[i]); refused != 0) {
			keep_left(record, i);
			return Status::Fail(KLIB_ERR_RENAME, refused);
		}
	for (const auto &[from, to] : record.folders)
		finish_folder(from, to);
	return Status::Ok();
}

// Finishes or undoes the change; Ok when the record may go.
Status carry_out(const ChangeRecord &record) {
	Status st;
	if (record.committed) {
		st = finish(record);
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
	return st;
}

}  // namespace

bool file_change_left() noexcept {
	struct stat st;
	if (::lstat(kChangeRecordPath, &st) != 0)
		return false;
	UniqueFd fd;
	bool live = false;
	Status opened = open_record(&fd, &live);
	return !live && (!opened.ok() || fd);  // one that cannot be opened: the recovery says why
}

Status recover_file_change() noexcept {
	try {
		UniqueFd fd;
		bool live = false;
		Status st = open_record(&fd, &live);
		if (st.ok() && !fd)
			return Status::Ok();  // none, or its change lives
		std::string text;
		if (st.ok())
			st = read_record(fd.get(), &text);
		if (!st.ok()) {
			KORA_LOG_FAILURE(st, "read the change record", kChangeRecordPath);
			return st;
		}
		ChangeRecord record;
		if (st = parse_change_record(text, &record); st.ok()) {
			if (Status carried = carry_out(record); !carried.ok())
				return carried;  // the record kept with what is left
		} else {
			KORA_LOG_ERR("change record %s is no record: removed", kChangeRecordPath);
		}
		if (::unlink(kChangeRecordPath) != 0 && errno != ENOENT)
			return Status::FromErrno(KLIB_ERR_WRITE);
		sync_dir_of(kChangeRecordPath);
		return Status::Ok();
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

}  // namespace kora
