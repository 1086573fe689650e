// log_ring.cpp - placing one record into the ring of an open, locked log.
//
// Records run from the start offset S to the end offset E; when E < S the log is
// wrapped: the older records run from S to the end-of-ring mark (a zero length),
// the newer from 16 to E. A record of length L goes at E while it ends at least 2
// bytes below the maximum M; otherwise the oldest records are dropped (the start
// stored and synced once, before their space is written over) and it goes at 16 or
// into the gap they leave. The record is synced before the end that publishes it
// is written. The
// room test is made in signed 64-bit numbers: an end above M - 2 (a lowered or
// removed size key) wraps instead of appending past the maximum.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "core/boundary.hpp"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

constexpr unsigned char kMark[2] = {0, 0};

// The ring as one placement changes it. Drops move `start` in memory; the start is
// stored (and synced) once, before the first write over the dropped records'
// space, however many records the placement drops. The record is written with its
// own sync when nothing else of the placement (a header, an end-of-ring mark)
// awaits one; otherwise the whole file is synced before the end is stored.
struct Ring {
	int fd;
	int64_t max;
	int64_t length;  // of the record to place
	int32_t start;
	int32_t end;
	int32_t stored_start;
	bool others_unsynced;  // a header or mark written and not synced yet
};

bool fits_below_max(const Ring &ring) noexcept {
	return ring.max - ring.end - kMarkSize >= ring.length;
}

// Drops the record at the start: its length (the start moved past it), or 0 at
// the end-of-ring mark.
uint16_t drop_one(Ring *ring) noexcept {
	const uint16_t dropped = length_at(ring->fd, ring->start);
	ring->start += dropped;
	return dropped;
}

// Makes the space of the records dropped so far writable: stores the start and
// syncs it.
Status publish_start(Ring *ring) noexcept {
	if (ring->start == ring->stored_start)
		return Status::Ok();
	Status status = store_start(ring->fd, ring->start);
	if (status.ok())
		ring->stored_start = ring->start;
	return status;
}

void log_failure(const Status &status, const char *message) noexcept {
	if (!status.ok() && message != nullptr)
		KORA_LOG_TEXT(LOG_ERR, "%s", message);
}

// Writes the end-of-ring mark at the end.
Status write_mark(Ring *ring, const char *message) noexcept {
	Status status = write_at(ring->fd, ring->end, kMark, sizeof kMark);
	ring->others_unsynced = true;
	log_failure(status, message);
	return status;
}

// Writes the record at `at`, synced with it when nothing else awaits a sync.
Status write_bytes(const Ring &ring, off_t at, const std::vector<unsigned char> &record,
                   const char *message) noexcept {
	Status status = ring.others_unsynced ? write_at(ring.fd, at, record.data(), record.size())
	                                     : write_synced_at(ring.fd, at, record.data(), record.size());
	log_failure(status, message);
	return status;
}

// Every record is dropped: the ring starts over empty (start and end 16, stored
// and synced together), so that the record at 16 never lies between a stored
// start and a stored end that do not describe it.
Status empty_ring(Ring *ring) noexcept {
	ring->start = kHeaderSize;
	ring->end = kHeaderSize;
	Status status = store_empty(ring->fd);
	if (status.ok()) {
		ring->stored_start = kHeaderSize;
		ring->others_unsynced = false;  // synced with the offsets
	}
	return status;
}

// Not wrapped, no room at the end: mark the end, drop until more than L is free
// from the start, write at 16. Reaching the mark means every record is gone: the
// record, which fits the ring, then starts it over.
Status wrap_and_place(Ring *ring, const std::vector<unsigned char> &record) noexcept {
	Status status = write_mark(ring, "sdk/koralog1 : lline 349");
	int64_t freed = 0;
	while (status.ok() && freed <= ring->length) {
		const uint16_t dropped = drop_one(ring);
		if (dropped == 0) {
			status = empty_ring(ring);
			break;
		}
		freed += dropped;
	}
	if (status.ok())
		status = publish_start(ring);
	if (status.ok())
		status = write_bytes(*ring, kHeaderSize, record, "sdk/koralog1 : line 371");
	if (status.ok())
		ring->end = static_cast<int32_t>(kHeaderSize + ring->length);
	return status;
}

Status place_unwrapped(Ring *ring, const std::vector<unsigned char> &record) noexcept {
	if (!fits_below_max(*ring))
		return wrap_and_place(ring, record);
	Status status = write_bytes(*ring, ring->end, record, "sdk/koralog1 : line 335");
	if (status.ok())
		ring->end = static_cast<int32_t>(ring->end + ring->length);
	return status;
}

// The drops of a wrapped log reached the end of the older run. Either the record
// fits at the end (the older run is gone, the start goes to 16) or the newer run's
// end is marked and the record goes to 16. `at` receives where it goes.
Status leave_older_run(Ring *ring, int64_t *gap, int32_t *at) noexcept {
	const uint16_t first = length_at(ring->fd, kHeaderSize);
	if (first == 0) {
		KORA_LOG_TEXT(LOG_ERR, "sdk/koralog1 : lline %d", 150);
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	if (fits_below_max(*ring)) {
		ring->start = kHeaderSize;
		*gap = ring->max - ring->end - kMarkSize;
		return Status::Ok();
	}
	// The mark may cover the first dropped bytes: the start is stored first.
	Status status = publish_start(ring);
	if (status.ok())
		status = write_mark(ring, "sdk/koralog1 : lline 410");
	if (!status.ok())
		return status;
	ring->end = kHeaderSize;
	*at = kHeaderSize;
	ring->start = kHeaderSize + first;
	*gap = first;
	return Status::Ok();
}

// Wrapped: the record goes into the gap before the start, which grows by dropping
// records until it exceeds L.
Status place_wrapped(Ring *ring, const std::vector<unsigned char> &record) noexcept {
	int64_t gap = static_cast<int64_t>(ring->start) - ring->end;
	int32_t at = ring->end;
	const bool into_gap = gap > ring->length;  // no drop needed
	bool left_older_run = false;
	Status status = Status::Ok();
	while (status.ok() && gap <= ring->length) {
		const uint16_t dropped = drop_one(ring);
		if (dropped > 0) {
			gap += dropped;
			continue;
		}
		if (left_older_run)
			return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);  // met the end-of-ring mark twice
		left_older_run = true;
		status = leave_older_run(ring, &gap, &at);
	}
	if (status.ok())
		status = publish_start(ring);
	if (status.ok())
		status = write_bytes(*ring, at, record, into_gap ? nullptr : "sdk/koralog1 : lline 432");
	if (status.ok())
		ring->end = static_cast<int32_t>(at + ring->length);
	return status;
}

// Opens and locks the log for a record. With `trim_to`, the log is the size
// change's own file: a missing one is announced as the size change announces it,
// and one larger than *trim_to is trimmed first, under the same lock (the trim's
// outcome does not stop the record), then opened again.
Status open_for_record(LockedLog *log, const char *path, const int64_t *trim_to) noexcept {
	if (trim_to == nullptr)
		return log->open(path, O_RDWR | O_CREAT);
	Status status = log->open(path, O_RDWR);
	if (status.code() == KLIB_ERR_OPEN && status.sys_errno() == ENOENT) {
		announce_missing(path);
		return log->open(path, O_RDWR | O_CREAT);
	}
	if (!status.ok() || log->stat().st_size <= *trim_to)
		return status;
	(void)trim_locked(log->fd(), path, *trim_to);
	(void)log->close();
	return log->open(path, O_RDWR | O_CREAT);
}

}  // namespace

Status place_record(int fd, const Ends &ends, const std::vector<unsigned char> &record,
                    int64_t max) noexcept {
	// A record the ring can never hold is refused before anything is dropped.
	if (static_cast<int64_t>(record.size()) > max - kHeaderSize - kMarkSize)
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	Ring ring{fd, max, static_cast<int64_t>(record.size()), ends.start, ends.end, ends.start, ends.written};
	Status status = ring.end >= ring.start ? place_unwrapped(&ring, record) : place_wrapped(&ring, record);
	if (status.ok())
		status = store_end(fd, ring.end, ring.others_unsynced);
	return status;
}

Status write_record(const char *path, const RecordFields &fields, const int64_t *trim_to) noexcept {
	return guarded([&]() -> Status {
		const std::vector<unsigned char> record = build_record(fields, kRecordMax);
		if (record.empty())
			return Status::Fail(KLIB_ERR_OUT_OF_MEMORY);
		LockedLog log;
		Status status = open_for_record(&log, path, trim_to);
		Ends ends;
		if (status.ok())
			status = read_header(log.fd(), log.stat().st_size, &ends);
		if (status.ok())
			status = place_record(log.fd(), ends, record, current_max());
		// The mode is restored when another changed it.
		if (status.ok() && (log.stat().st_mode & 07777) != 0600 && ::fchmod(log.fd(), 0600) != 0)
			status = Status::FromErrno(KLIB_ERR_WRITE);
		const int closed = log.close();
		if (status.ok() && closed != 0)
			status = Status::FromErrno(KLIB_ERR_WRITE);
		return status;
	});
}

}  // namespace kora::eventlog
