// koralog1_internal.hpp - the event log module's inside: the class table, the
// process-wide current maximum, the log file held open under its lock, the record
// builder, the ring placement and the trim.
#pragma once

#include <sys/stat.h>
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
	int number;                // the class, 1 to 8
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

// Reads up to `size` bytes at `offset`, fewer only at the end of the file: the count,
// or -1 with errno.
ssize_t read_up_to(int fd, off_t offset, void *buf, size_t size) noexcept;
// Reads and writes at an offset, to full length. A short read is KLIB_ERR_READ
// with errno 0; a failed write logs the write message and is KLIB_ERR_WRITE.
Status read_at(int fd, off_t offset, void *buf, size_t size) noexcept;
Status write_at(int fd, off_t offset, const void *buf, size_t size) noexcept;
// The 16-bit length at `offset`; 0 for a short read (the end-of-ring mark).
uint16_t length_at(int fd, off_t offset) noexcept;
// Writes at an offset as write_at does and makes those bytes durable (data and
// metadata, as fsync would) before it returns: one pwritev2 with RWF_SYNC, or a
// write and an fsync where the flag is not known.
Status write_synced_at(int fd, off_t offset, const void *buf, size_t size) noexcept;

// A log file open under its exclusive flock. The lock is the file's own: a trim
// that renamed a new file over the path is noticed after the lock is taken, and
// the path is opened again. Released (and closed) by the destructor.
class LockedLog {
 public:
	// Opens `path` with `flags` (O_CREAT makes it with mode 0600), retrying a failed
	// open 10 times a second apart, then takes the lock, waiting up to 10 seconds.
	// KLIB_ERR_OPEN (logged "logfile %s open error while writing!"; a missing file
	// opened without O_CREAT fails at once, with ENOENT and no message),
	// KLIB_ERR_LOCK_TIMEOUT, KLIB_ERR_STAT.
	Status open(const char *path, int flags) noexcept;
	int fd() const noexcept { return fd_.get(); }
	// The file as it was when the lock was taken.
	const struct stat &stat() const noexcept { return stat_; }
	// Closes, which releases the lock: 0 or -1 with errno.
	int close() noexcept { return fd_.close(); }

 private:
	Status open_once(const char *path, int flags) noexcept;
	Status lock_current(const char *path, bool *still_there) noexcept;

	UniqueFd fd_;
	struct stat stat_{};
};

// The start and end offsets of an open log.
struct Ends {
	int32_t start = kHeaderSize;
	int32_t end = kHeaderSize;
	bool written = false;  // the header was (re)written and is not synced yet
};
// The header of a log of `file_size` bytes, with one read: a file that does not
// begin with "KORA" gets a fresh header (16/16); offsets that are short or outside
// the file are stored as 16/16.
Status read_header(int fd, off_t file_size, Ends *ends) noexcept;
// The offsets; a short read or an offset outside the file stores and gives 16/16.
Status read_ends(int fd, Ends *ends) noexcept;
// Writes the start offset and syncs it ("sdk/koralog1: line 160" on failure).
Status store_start(int fd, int32_t start) noexcept;
// Writes 16 as both offsets (the empty ring) and syncs them ("sdk/koralog1: line
// 160" on failure).
Status store_empty(int fd) noexcept;
// Writes the end offset ("sdk/koralog1: line 138"), after syncing the whole file
// when `sync_first` (a caller that synced each of its writes passes false).
Status store_end(int fd, int32_t end, bool sync_first = true) noexcept;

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

// Places `record` into the open, locked log whose header says `ends`, under the
// maximum `max`.
Status place_record(int fd, const Ends &ends, const std::vector<unsigned char> &record,
                    int64_t max) noexcept;

// Writes one record into the log at `path` (open, lock, header, placement) under
// the current maximum. With `trim_to` the log is the size change's own file, and
// is trimmed to *trim_to first under the same lock when it is larger.
Status write_record(const char *path, const RecordFields &fields,
                    const int64_t *trim_to = nullptr) noexcept;

// Drops the oldest records of the log at `path` until it is at most `max_size`
// bytes, into a new file renamed over it under the log's lock.
Status trim_log(const char *path, int64_t max_size) noexcept;
// The same on a log the caller holds open and locked (`fd`); the caller's
// descriptor then names the old file. Nothing is done when it is not larger.
Status trim_locked(int fd, const char *path, int64_t max_size) noexcept;
// Logs "KORALogChangeSize : logfile %s not existed".
void announce_missing(const char *path) noexcept;

// The size change: 0 when nothing was trimmed (or the file is missing), else the
// trim's outcome.
Status change_size(int64_t new_size, int log_class) noexcept;

// What /etc/koralog.conf says for one class at this record.
struct ClassSettings {
	std::string file;  // the class's log file
	int32_t max = 0;   // the maximum in force: the size key, or the built-in maximum
};
// The settings of `row` (log_settings.cpp), valid until the next call: the file is
// read once per change of it; a missing file is written with its defaults (its
// failure is the call's) and the record runs with the class's default file and
// built-in maximum. A size key that names no usable maximum counts as absent. May
// throw std::bad_alloc.
Status class_settings(const LogClass &row, const ClassSettings **out);

// Writes the 14 default lines of the settings file.
Status write_default_settings() noexcept;

// KORALogSet1 without the boundary, for the areas that record events (log_set1.cpp):
// the record of `texts` (NULL stored empty, "" as one space) into the log of
// `log_class` (1..8 but 4). May throw std::bad_alloc: call it inside kora::guarded.
Status set_record(int log_class, uint16_t level, int32_t code, const char *const texts[4]);

}  // namespace kora::eventlog
