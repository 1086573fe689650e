// koralog1_internal.hpp - the event log module's inside: the class table, the
// process-wide current maximum, the log file held open under its lock, the record
// builder, the ring placement and the trim.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fd.hpp"
#include "core/status.hpp"

namespace kora::eventlog {

// The header: "KORA", 4 reserved bytes, the start and the end offset.
constexpr int32_t kHeaderSize = 16;
constexpr off_t kStartField = 8;
constexpr off_t kEndField = 12;
// A record's fixed part and the most its 16-bit length field can say.
constexpr size_t kRecordHead = 24;
constexpr size_t kRecordMax = 65535;
// Room a record leaves below the maximum for the end-of-ring mark.
constexpr int64_t kMarkSize = 2;

// What /etc/koralog.conf says about one class and what stands when it says nothing.
struct LogClass {
	const char *file_key;      // "syslogfile" ...
	const char *size_key;      // "syslogfilesize_MAX" ...
	const char *default_file;  // "/var/log/korasys.log" ...
	int32_t default_max;       // the built-in maximum, header included
	int trim_class;            // the class the size change is made for
	bool announces;            // logs "KORA : log file %s opened"
};

// The row of `log_class`; nullptr for a class without a log (4) or out of 1..8.
const LogClass *log_class_row(int log_class) noexcept;
// The fixed file the size change trims for `log_class`; nullptr when none.
const char *size_change_file(int log_class) noexcept;

// The process-wide maximum the next record is placed under (set by every record).
void set_current_max(int32_t max) noexcept;
int32_t current_max() noexcept;

// Reads and writes at an offset, to full length. A short read is KLIB_ERR_READ
// with errno 0; a failed write logs the write message and is KLIB_ERR_WRITE.
Status read_at(int fd, off_t offset, void *buf, size_t size) noexcept;
Status write_at(int fd, off_t offset, const void *buf, size_t size) noexcept;
// The 16-bit length at `offset`; 0 for a short read (the end-of-ring mark).
uint16_t length_at(int fd, off_t offset) noexcept;

// A log file open under its exclusive flock. The lock is the file's own: a trim
// that renamed a new file over the path is noticed after the lock is taken, and
// the path is opened again. Released (and closed) by the destructor.
class LockedLog {
 public:
	// Opens `path` with `flags` (O_CREAT makes it with mode 0600), retrying a failed
	// open 10 times a second apart, then takes the lock, waiting up to 10 seconds.
	// KLIB_ERR_OPEN (logged "logfile %s open error while writing!"),
	// KLIB_ERR_LOCK_TIMEOUT.
	Status open(const char *path, int flags) noexcept;
	int fd() const noexcept { return fd_.get(); }
	// Closes, which releases the lock: 0 or -1 with errno.
	int close() noexcept { return fd_.close(); }

 private:
	Status open_once(const char *path, int flags) noexcept;
	Status lock_current(const char *path, bool *still_there) noexcept;

	UniqueFd fd_;
};

// The start and end offsets of an open log.
struct Ends {
	int32_t start = kHeaderSize;
	int32_t end = kHeaderSize;
};
// Checks the magic: a file that does not begin with "KORA" gets a fresh header.
Status init_header(int fd) noexcept;
// The offsets; a short read or an offset outside the file stores and gives 16/16.
Status read_ends(int fd, Ends *ends) noexcept;
// Writes the start offset and syncs it ("sdk/koralog1: line 160" on failure).
Status store_start(int fd, int32_t start) noexcept;
// Syncs the records, then writes the end offset ("sdk/koralog1: line 138").
Status store_end(int fd, int32_t end) noexcept;

// One record as the file holds it.
struct RecordFields {
	uint16_t level;
	int32_t code;
	const char *strings[4];  // never NULL here
};
// The record's bytes, its strings cut the last first (then the user name and the
// program name) so that it is at most `limit` bytes; empty when even the fixed part
// does not fit.
std::vector<unsigned char> build_record(const RecordFields &fields, size_t limit);

// The acting user's name for a record: USERNAME, else the effective uid's account,
// else ""; "root" reads "admin". Held in one process-wide buffer.
const char *acting_user_name() noexcept;

// Places `record` into the open, locked log under the maximum `max`.
Status place_record(int fd, const std::vector<unsigned char> &record, int64_t max) noexcept;

// Writes one record into the log at `path` (open, lock, header, placement).
Status write_record(const char *path, const RecordFields &fields) noexcept;

// Drops the oldest records of the log at `path` until it is at most `max_size`
// bytes, into a new file renamed over it under the log's lock.
Status trim_log(const char *path, int64_t max_size) noexcept;

// The size change: 0 when nothing was trimmed (or the file is missing), else the
// trim's outcome.
Status change_size(int64_t new_size, int log_class) noexcept;

// Writes the 14 default lines of the settings file.
Status write_default_settings() noexcept;

// KORALogSet1 without the boundary, for the areas that record events (log_set1.cpp):
// the record of `texts` (NULL stored empty, "" as one space) into the log of
// `log_class` (1..8 but 4). May throw std::bad_alloc: call it inside kora::guarded.
Status set_record(int log_class, uint16_t level, int32_t code, const char *const texts[4]);

}  // namespace kora::eventlog
