// log_trim.cpp - shrinking a log: its oldest records are dropped until the excess
// is gone, and the rest is copied, oldest first, unwrapped from offset 16 into a new
// file that the atomic writer renames over the log.
//
// The log's exclusive lock is held from before the offsets are read until after
// the rename, so no record written meanwhile is lost; writers waiting on the old
// file open the new one (see log_file.cpp). Records of any length are carried. The
// old log is read through a window of large reads and the kept records go out in
// as large writes: every kept byte is read once and written once.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/atomic_file.hpp"
#include "core/boundary.hpp"
#include "core/report.hpp"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

// The old log is read through one window of this many bytes, so that every byte
// it keeps is read once and written once, and the memory used stays small whatever
// the log's size (and the window stays in the processor's cache). A record (at most
// 65535 bytes) always fits.
constexpr size_t kWindow = 128 << 10;

// A window onto the old log: the bytes from `from()` on, read in one pread.
class LogWindow {
 public:
	LogWindow(int fd, int64_t file_size)
	    : fd_(fd), file_size_(file_size), capacity_(static_cast<size_t>(std::min<int64_t>(kWindow, file_size))),
	      bytes_(std::make_unique_for_overwrite<unsigned char[]>(capacity_)) {}

	// True when [at, at + size) is in the window, read now from `at` when it was not.
	// False beyond the end of the file or when the read fails.
	bool hold(int64_t at, size_t size) noexcept {
		if (holds(at, size))
			return true;
		if (at < 0 || at >= file_size_)
			return false;
		const size_t want = static_cast<size_t>(std::min<int64_t>(capacity_, file_size_ - at));
		const ssize_t got = read_up_to(fd_, at, bytes_.get(), want);
		from_ = at;
		size_ = got > 0 ? static_cast<size_t>(got) : 0;
		return holds(at, size);
	}
	// The 16-bit length at `at`: 0 beyond the end of the file (the end-of-ring mark).
	uint16_t length_at(int64_t at) noexcept {
		if (!hold(at, 2))
			return 0;
		const unsigned char *p = data(at);
		return static_cast<uint16_t>(p[0] | (p[1] << 8));
	}
	bool holds(int64_t at, size_t size) const noexcept {
		return at >= from_ && at + static_cast<int64_t>(size) <= from_ + static_cast<int64_t>(size_);
	}
	const unsigned char *data(int64_t at) const noexcept { return bytes_.get() + (at - from_); }

 private:
	int fd_;
	int64_t file_size_;
	size_t capacity_;
	std::unique_ptr<unsigned char[]> bytes_;
	int64_t from_ = 0;
	size_t size_ = 0;
};

// The part of the old log that is kept.
struct Kept {
	int32_t start;
	int32_t end;
	bool wrapped;
};

// Moves the start past the oldest records until `excess` bytes are dropped, on the
// old file without writing it.
Kept drop_front(LogWindow *window, const Ends &ends, int64_t excess) noexcept {
	Kept kept{ends.start, ends.end, ends.start > ends.end};
	int64_t dropped = 0;
	while (dropped < excess) {
		uint16_t length = window->length_at(kept.start);
		if (length == 0) {
			if (!kept.wrapped)
				break;
			kept.wrapped = false;  // past the older run: the newer one starts at 16
			kept.start = kHeaderSize;
			length = window->length_at(kept.start);
			if (length == 0)
				break;
		}
		kept.start += length;
		if (!kept.wrapped && kept.start >= kept.end) {
			kept.start = kept.end;  // every record is gone
			break;
		}
		dropped += length;
	}
	return kept;
}

// The new file and where its records end.
struct NewLog {
	AtomicFile file;
	int64_t end = kHeaderSize;
};

Status append(NewLog *out, const unsigned char *bytes, size_t size, bool wrapped) noexcept {
	Status status = write_at(out->file.fd(), out->end, bytes, size);
	if (!status.ok()) {
		if (wrapped)
			KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1 : line 533");
		else
			KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1 : line %d", 162);
		return status;
	}
	out->end += static_cast<int64_t>(size);
	return Status::Ok();
}

// Copies the records from `from` on while they lie below `limit` (a zero length,
// a record beyond the end of the file or crossing the limit ends the run): the
// records that lie whole in the window go out in one write, then the window moves
// on to the first record it did not hold.
Status copy_run(LogWindow *window, int64_t from, int64_t limit, NewLog *out, bool wrapped) {
	int64_t at = from;
	while (at < limit && window->hold(at, 2)) {
		const int64_t run = at;
		bool ended = false;
		while (!ended && window->holds(at, 2)) {
			const uint16_t length = window->length_at(at);
			ended = length == 0 || at + length > limit;
			if (ended || !window->holds(at, length))
				break;
			at += length;
			ended = at >= limit;
		}
		if (at > run) {
			Status status = append(out, window->data(run), static_cast<size_t>(at - run), wrapped);
			if (!status.ok())
				return status;
		}
		if (ended || (at == run && !window->hold(at, window->length_at(at))))
			break;  // the end of the run, or a record the file does not hold whole
	}
	return Status::Ok();
}

Status copy_kept(LogWindow *window, const Kept &kept, int64_t file_size, NewLog *out) {
	if (!kept.wrapped)
		return copy_run(window, kept.start, kept.end, out, false);
	Status status = copy_run(window, kept.start, file_size, out, true);
	if (status.ok())
		status = copy_run(window, kHeaderSize, kept.end, out, true);
	return status;
}

Status write_fresh_header(int fd, int32_t end) noexcept {
	unsigned char header[kHeaderSize] = {'K', 'O', 'R', 'A', 0, 0, 0, 0, kHeaderSize, 0, 0, 0};
	for (int i = 0; i < 4; ++i)
		header[12 + i] = static_cast<unsigned char>(static_cast<uint32_t>(end) >> (8 * i));
	return write_at(fd, 0, header, sizeof header);
}

// Under the lock: the new file, filled and renamed over the log.
Status rewrite(int fd, const char *path, int64_t max_size) {
	struct stat st{};
	if (::fstat(fd, &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	if (st.st_size <= max_size)
		return Status::Ok();  // trimmed by another process meanwhile
	Ends ends;
	Status status = read_ends(fd, &ends);
	if (!status.ok())
		return status;
	LogWindow window(fd, st.st_size);
	const Kept kept = drop_front(&window, ends, st.st_size - max_size);
	NewLog out;
	FileAttributes attrs = FileAttributes::like(st);
	attrs.mode = 0600;
	status = out.file.open(path, attrs);
	if (status.ok())
		status = copy_kept(&window, kept, st.st_size, &out);
	if (status.ok())
		status = write_fresh_header(out.file.fd(), static_cast<int32_t>(out.end));
	if (status.ok())
		status = out.file.commit();
	return status;
}

}  // namespace

Status trim_locked(int fd, const char *path, int64_t max_size) noexcept {
	return guarded([&] { return rewrite(fd, path, max_size); });
}

void announce_missing(const char *path) noexcept {
	KORA_LOG_TEXT(LOG_ERR, "KORALogChangeSize : logfile %s not existed", path);
}

Status trim_log(const char *path, int64_t max_size) noexcept {
	return guarded([&]() -> Status {
		LockedLog log;
		Status status = log.open(path, O_RDONLY);
		if (status.ok())
			status = rewrite(log.fd(), path, max_size);
		(void)log.close();  // read-only: releases the lock after the rename
		return status;
	});
}

Status change_size(int64_t new_size, int log_class) noexcept {
	const char *path = size_change_file(log_class);
	if (path == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	struct stat st{};
	if (::stat(path, &st) != 0) {
		if (errno != ENOENT)
			return Status::FromErrno(KLIB_ERR_STAT);
		announce_missing(path);
		return Status::Ok();
	}
	if (st.st_size <= new_size)
		return Status::Ok();
	return trim_log(path, new_size);
}

}  // namespace kora::eventlog
