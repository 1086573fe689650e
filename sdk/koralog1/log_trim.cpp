// log_trim.cpp - shrinking a log: its oldest records are dropped until the excess
// is gone, and the rest is copied, oldest first, unwrapped from offset 16 into a new
// file that the atomic writer renames over the log.
//
// The log's exclusive lock is held from before the offsets are read until after
// the rename, so no record written meanwhile is lost; writers waiting on the old
// file open the new one (see log_file.cpp). Records of any length are carried.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>

#include "core/atomic_file.hpp"
#include "core/boundary.hpp"
#include "core/report.hpp"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

// The part of the old log that is kept.
struct Kept {
	int32_t start;
	int32_t end;
	bool wrapped;
};

// Moves the start past the oldest records until `excess` bytes are dropped, on the
// open file without writing it.
Kept drop_front(int fd, const Ends &ends, int64_t excess) noexcept {
	Kept kept{ends.start, ends.end, ends.start > ends.end};
	int64_t dropped = 0;
	while (dropped < excess) {
		uint16_t length = length_at(fd, kept.start);
		if (length == 0) {
			if (!kept.wrapped)
				break;
			kept.wrapped = false;  // past the older run: the newer one starts at 16
			kept.start = kHeaderSize;
			length = length_at(fd, kept.start);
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

// Copies the records from `from` on while they lie below `limit` (a zero length,
// a short read or a record crossing the limit ends the run). `out_end` advances.
Status copy_run(int fd, int32_t from, int64_t limit, AtomicFile *out, int64_t *out_end,
                bool wrapped) {
	std::vector<unsigned char> record;
	for (int64_t at = from; at < limit;) {
		const uint16_t length = length_at(fd, at);
		if (length == 0 || at + length > limit)
			break;
		record.resize(length);
		if (!read_at(fd, at, record.data(), length).ok())
			break;
		Status status = write_at(out->fd(), *out_end, record.data(), length);
		if (!status.ok()) {
			if (wrapped)
				KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1 : line 533");
			else
				KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1 : line %d", 162);
			return status;
		}
		*out_end += length;
		at += length;
	}
	return Status::Ok();
}

Status copy_kept(int fd, const Kept &kept, int64_t file_size, AtomicFile *out, int64_t *out_end) {
	if (!kept.wrapped)
		return copy_run(fd, kept.start, kept.end, out, out_end, false);
	Status status = copy_run(fd, kept.start, file_size, out, out_end, true);
	if (status.ok())
		status = copy_run(fd, kHeaderSize, kept.end, out, out_end, true);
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
	const Kept kept = drop_front(fd, ends, st.st_size - max_size);
	AtomicFile out;
	FileAttributes attrs = FileAttributes::like(st);
	attrs.mode = 0600;
	status = out.open(path, attrs);
	int64_t out_end = kHeaderSize;
	if (status.ok())
		status = write_fresh_header(out.fd(), kHeaderSize);
	if (status.ok())
		status = copy_kept(fd, kept, st.st_size, &out, &out_end);
	if (status.ok())
		status = write_fresh_header(out.fd(), static_cast<int32_t>(out_end));
	if (status.ok())
		status = out.commit();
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
