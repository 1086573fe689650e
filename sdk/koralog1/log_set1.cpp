// log_set1.cpp - KORALogSet1: one event record into the log of its class, after
// the class's maximum was read from /etc/koralog.conf (written with its defaults
// when missing) and the log trimmed to it.
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "kora/eventlog.h"
#include "kora/file.h"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

// Value buffers of the two keys: a longer value counts as absent.
constexpr int kFileValueSize = 32;
constexpr int kSizeValueSize = 11;
// The smallest maximum that holds any record at all.
constexpr long kSmallestMaximum = kHeaderSize + kMarkSize + static_cast<long>(kRecordHead);

bool settings_exist() noexcept {
	struct stat st{};
	return ::stat(SZF_KORA_LOG_CONF, &st) == 0;
}

// The maximum a size key names: its leading decimal digits, when they make a number
// the ring can use (room for the header, the end-of-ring mark and a record's fixed
// part, and no more than the int32 offsets can address). Anything else ("abc", "0",
// "-1", "9999999999") is a bad key, and the class's built-in maximum stands: a bad
// key never erases the log nor refuses every record.
std::optional<int32_t> maximum_of(const char *value) noexcept {
	errno = 0;
	char *end = nullptr;
	const long number = std::strtol(value, &end, 10);
	if (end == value || errno == ERANGE || number < kSmallestMaximum || number > INT32_MAX)
		return std::nullopt;
	return static_cast<int32_t>(number);
}

// The maximum in force: the class's size key, or its built-in maximum when the key
// is absent or bad.
int32_t maximum_from_settings(const LogClass &row) noexcept {
	char value[kSizeValueSize];
	if (KLIBFileGetKeyValue(SZF_KORA_LOG_CONF, row.size_key, value, sizeof value, 0) > 0) {
		if (const std::optional<int32_t> max = maximum_of(value))
			return *max;
	}
	return row.default_max;
}

// The maximum the record is placed under. A log above it is trimmed first, whether
// the key was lowered, removed or is bad (the trim's outcome does not stop the
// record).
Status apply_maximum(const LogClass &row) noexcept {
	int32_t max = row.default_max;
	if (!settings_exist()) {
		Status status = write_default_settings();
		if (!status.ok())
			return status;
	} else {
		if (row.announces)
			KORA_LOG_TEXT(LOG_INFO, "KORA : log file %s opened", SZF_KORA_LOG_CONF);
		max = maximum_from_settings(row);
	}
	set_current_max(max);
	(void)change_size(max, row.trim_class);
	return Status::Ok();
}

std::string log_file(const LogClass &row) {
	char value[kFileValueSize];
	if (KLIBFileGetKeyValue(SZF_KORA_LOG_CONF, row.file_key, value, sizeof value, 0) > 0)
		return value;
	return row.default_file;
}

// NULL is stored empty, "" as one space: a record never carries an empty string
// that the caller gave.
const char *stored_string(const char *text) noexcept {
	if (text == nullptr)
		return "";
	return text[0] == '\0' ? " " : text;
}

}  // namespace

Status set_record(int log_class, uint16_t level, int32_t code, const char *const texts[4]) {
	const LogClass *row = log_class_row(log_class);
	if (row == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	Status status = apply_maximum(*row);
	if (!status.ok())
		return status;
	const std::string path = log_file(*row);
	RecordFields fields{level, code, {}};
	for (int i = 0; i < 4; ++i)
		fields.strings[i] = stored_string(texts[i]);
	return write_record(path.c_str(), fields);
}

}  // namespace kora::eventlog

extern "C" KORA_EXPORT int KORALogSet1(KORALOGCLASS logClass, unsigned short level, int eventCode,
                                       const char *sz1, const char *sz2, const char *sz3,
                                       const char *sz4) {
	if (logClass < 1 || logClass > 8) {
		KORA_LOG_TEXT(LOG_ERR, "logclass error!");
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	const char *const texts[4] = {sz1, sz2, sz3, sz4};
	const kora::Status status = kora::guarded([&] {
		return kora::eventlog::set_record(logClass, level, eventCode, texts);
	});
	return status.ok() ? 0 : KORA_FAIL(status);
}
