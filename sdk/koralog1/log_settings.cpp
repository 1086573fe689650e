// log_settings.cpp - /etc/koralog.conf as the records read it: each class's log file
// and the maximum in force, read once per change of the file.
//
// Every record looks at the file's identity (stat: device, inode, size, modification
// and change times) and reads the file again only when that changed. A reading is
// kept only when the file's change time lies strictly before the clock at which it
// was read (by two seconds on a file system that stamps whole seconds): any later
// change then stamps a later change time and shows. A file changed in the very
// clock tick it was read in is read again at the next record. Keys are read by the
// key reader's own rules (file/key_value_index.hpp).
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "core/report.hpp"
#include "file/key_value_index.hpp"
#include "kora/eventlog.h"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

// Value buffers of the two keys: a longer value counts as absent.
constexpr int kFileValueSize = 32;
constexpr int kSizeValueSize = 11;

// The smallest maximum that holds any record at all.
constexpr long kSmallestMaximum = kHeaderSize + kMarkSize + static_cast<long>(kRecordHead);
constexpr int kClasses = 8;

// The settings as last read: what each class found in them, resolved at the first
// record of the class, and the identity of the file they were read from.
struct Reading {
	bool kept = false;
	struct stat identity{};
	file::KeyValueIndex keys;
	std::optional<ClassSettings> classes[kClasses];
	ClassSettings built_in;  // a record's settings while the file is missing
};
// Made at the first record and never destroyed: a record written while the process
// exits still finds it.
Reading &reading() {
	static Reading &kept = *new Reading;
	return kept;
}

bool same_time(const struct timespec &a, const struct timespec &b) noexcept {
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_file(const struct stat &a, const struct stat &b) noexcept {
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
	       same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// True when every change of the file after `read_at` will show in its change
// time: that time lies strictly before `read_at`, by two seconds where it has no
// fraction (a file system that stamps whole seconds).
bool settled(const struct stat &st, const struct timespec &read_at) noexcept {
	struct timespec changed = st.st_ctim;
	if (changed.tv_nsec == 0)
		changed.tv_sec += 2;
	return changed.tv_sec < read_at.tv_sec ||
	       (changed.tv_sec == read_at.tv_sec && changed.tv_nsec < read_at.tv_nsec);
}

// Reads the file unless the kept reading is of the file `st` describes (stat'ed
// just before). True when it was read now. A file that cannot be read gives no
// keys (every key absent) and is read again at the next record.
bool refresh(Reading &now, const struct stat &st) noexcept {
	if (now.kept && same_file(now.identity, st))
		return false;
	// Any change after this clock reading stamps a change time no earlier.
	struct timespec read_at{};
	::clock_gettime(CLOCK_REALTIME_COARSE, &read_at);
	for (std::optional<ClassSettings> &row : now.classes)
		row.reset();
	now.identity = st;
	now.kept = now.keys.load(SZF_KORA_LOG_CONF).ok() && settled(st, read_at);
	return true;
}

// The value of `key` when it is present and fits `size` bytes with its NUL.
template <int size>
std::optional<std::string> value_of(const Reading &now, const char *key) {
	char value[size];
	int found = 0;
	if (!now.keys.get(key, value, size, &found).ok() || found <= 0)
		return std::nullopt;
	return std::string(value);
}

// The maximum a size key names: its leading decimal digits, when they make a number
// the ring can use (room for the header, the end-of-ring mark and a record's fixed
// part, and no more than the int32 offsets can address). Anything else ("abc", "0",
// "-1", "9999999999") is a bad key, and the class's built-in maximum stands: a bad
// key never erases the log nor refuses every record.
std::optional<int32_t> maximum_of(const std::string &value) noexcept {
	errno = 0;
	char *end = nullptr;
	const long number = std::strtol(value.c_str(), &end, 10);
	if (end == value.c_str() || errno == ERANGE || number < kSmallestMaximum || number > INT32_MAX)
		return std::nullopt;
	return static_cast<int32_t>(number);
}

// What the reading says for `row`.
ClassSettings resolve(const Reading &now, const LogClass &row) {
	ClassSettings out{row.default_file, row.default_max};
	if (std::optional<std::string> file = value_of<kFileValueSize>(now, row.file_key))
		out.file = *file;
	if (std::optional<std::string> size = value_of<kSizeValueSize>(now, row.size_key)) {
		if (const std::optional<int32_t> max = maximum_of(*size))
			out.max = *max;
	}
	return out;
}

}  // namespace

Status class_settings(const LogClass &row, const ClassSettings **out) {
	Reading &now = reading();
	struct stat st{};
	if (::stat(SZF_KORA_LOG_CONF, &st) != 0) {
		// Missing: written with its defaults; this record runs with the built-in
		// maximum (131072 for the system log, although the file says 65536).
		now.kept = false;
		now.built_in = ClassSettings{row.default_file, row.default_max};
		*out = &now.built_in;
		return write_default_settings();
	}
	if (refresh(now, st) && row.announces)
		KORA_LOG_TEXT(LOG_INFO, "KORA : log file %s opened", SZF_KORA_LOG_CONF);
	std::optional<ClassSettings> &resolved = now.classes[row.number - 1];
	if (!resolved)
		resolved = resolve(now, row);
	*out = &*resolved;
	return Status::Ok();
}

}  // namespace kora::eventlog
