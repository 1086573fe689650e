// log_ring.cpp - placing one record into the ring of an open, locked log.
//
// Records run from the start offset S to the end offset E; when E < S the log is
// wrapped: the older records run from S to the end-of-ring mark (a zero length),
// the newer from 16 to E. A record of length L goes at E while it ends at least 2
// bytes below the maximum M; otherwise the oldest records are dropped (the start
// stored and synced before their space is written over) and it goes at 16. The
// room test is made in signed 64-bit numbers: an end above M - 2 (a lowered or
// removed size key) wraps instead of appending past the maximum.
#include <fcntl.h>
#include <syslog.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/boundary.hpp"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

constexpr unsigned char kMark[2] = {0, 0};

// The ring as one placement changes it.
struct Ring {
	int fd;
	int64_t max;
	int64_t length;  // of the record to place
	int32_t start;
	int32_t end;
};

bool fits_below_max(const Ring &ring) noexcept {
	return ring.max - ring.end - kMarkSize >= ring.length;
}

// Drops the record at the start: its length (the start moved past it and stored),
// or 0 at the end-of-ring mark.
Status drop_one(Ring *ring, uint16_t *dropped) noexcept {
	*dropped = length_at(ring->fd, ring->start);
	if (*dropped == 0)
		return Status::Ok();
	ring->start += *dropped;
	return store_start(ring->fd, ring->start);
}

Status write_logged(const Ring &ring, off_t at, const void *data, size_t size,
                    const char *message) noexcept {
	Status status = write_at(ring.fd, at, data, size);
	if (!status.ok() && message != nullptr)
		KORA_LOG_TEXT(LOG_ERR, "%s", message);
	return status;
}

// Every record is dropped: the ring starts over empty (start and end 16), so that
// the record at 16 does not cover a start offset.
Status empty_ring(Ring *ring) noexcept {
	ring->start = kHeaderSize;
	ring->end = kHeaderSize;
	Status status = store_start(ring->fd, ring->start);
	return status.ok() ? store_end(ring->fd, ring->end) : status;
}

// Not wrapped, no room at the end: mark the end, drop until more than L is free
// from the start, write at 16. Reaching the mark means every record is gone: the
// record, which fits the ring, then starts it over.
Status wrap_and_place(Ring *ring, const std::vector<unsigned char> &record) noexcept {
	Status status = write_logged(*ring, ring->end, kMark, sizeof kMark, "sdk/koralog1 : lline 349");
	int64_t freed = 0;
	while (status.ok() && freed <= ring->length) {
		uint16_t dropped = 0;
		status = drop_one(ring, &dropped);
		if (status.ok() && dropped == 0) {
			status = empty_ring(ring);
			break;
		}
		freed += dropped;
	}
	if (status.ok())
		status = write_logged(*ring, kHeaderSize, record.data(), record.size(), "sdk/koralog1 : line 371");
	if (status.ok())
		ring->end = static_cast<int32_t>(kHeaderSize + ring->length);
	return status;
}

Status place_unwrapped(Ring *ring, const std::vector<unsigned char> &record) noexcept {
	if (!fits_below_max(*ring))
		return wrap_and_place(ring, record);
	Status status = write_logged(*ring, ring->end, record.data(), record.size(), "sdk/koralog1 : line 335");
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
		return store_start(ring->fd, ring->start);
	}
	Status status = write_logged(*ring, ring->end, kMark, sizeof kMark, "sdk/koralog1 : lline 410");
	if (!status.ok())
		return status;
	ring->end = kHeaderSize;
	*at = kHeaderSize;
	ring->start = kHeaderSize + first;
	*gap = first;
	return store_start(ring->fd, ring->start);
}

// Wrapped: the record goes into the gap before the start, which grows by dropping
// records until it exceeds L.
Status place_wrapped(Ring *ring, const std::vector<unsigned char> &record) noexcept {
	int64_t gap = static_cast<int64_t>(ring->start) - ring->end;
	int32_t at = ring->end;
	if (gap > ring->length) {
		Status status = write_at(ring->fd, at, record.data(), record.size());
		if (status.ok())
			ring->end = static_cast<int32_t>(at + ring->length);
		return status;
	}
	bool left_older_run = false;
	Status status = Status::Ok();
	while (status.ok() && gap <= ring->length) {
		uint16_t dropped = 0;
		status = drop_one(ring, &dropped);
		if (!status.ok() || dropped > 0) {
			gap += dropped;
			continue;
		}
		if (left_older_run)
			return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);  // met the end-of-ring mark twice
		left_older_run = true;
		status = leave_older_run(ring, &gap, &at);
	}
	if (status.ok())
		status = write_logged(*ring, at, record.data(), record.size(), "sdk/koralog1 : lline 432");
	if (status.ok())
		ring->end = static_cast<int32_t>(at + ring->length);
	return status;
}

}  // namespace

Status place_record(int fd, const std::vector<unsigned char> &record, int64_t max) noexcept {
	// A record the ring can never hold is refused before anything is dropped.
	if (static_cast<int64_t>(record.size()) > max - kHeaderSize - kMarkSize)
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	Ends ends;
	Status status = read_ends(fd, &ends);
	if (!status.ok())
		return status;
	Ring ring{fd, max, static_cast<int64_t>(record.size()), ends.start, ends.end};
	status = ring.end >= ring.start ? place_unwrapped(&ring, record) : place_wrapped(&ring, record);
	if (status.ok())
		status = store_end(fd, ring.end);
	return status;
}

Status write_record(const char *path, const RecordFields &fields) noexcept {
	return guarded([&]() -> Status {
		LockedLog log;
		Status status = log.open(path, O_RDWR | O_CREAT);
		if (status.ok())
			status = init_header(log.fd());
		std::vector<unsigned char> record;
		if (status.ok()) {
			record = build_record(fields, kRecordMax);
			if (record.empty())
				status = Status::Fail(KLIB_ERR_OUT_OF_MEMORY);
		}
		if (status.ok())
			status = place_record(log.fd(), record, current_max());
		if (status.ok() && ::fchmod(log.fd(), 0600) != 0)
			status = Status::FromErrno(KLIB_ERR_WRITE);
		const int closed = log.close();
		if (status.ok() && closed != 0)
			status = Status::FromErrno(KLIB_ERR_WRITE);
		return status;
	});
}

}  // namespace kora::eventlog
