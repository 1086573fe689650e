// log_set1.cpp - KORALogSet1: one event record into the log of its class, after
// the class's maximum was read from /etc/koralog.conf (written with its defaults
// when missing) and the log trimmed to it.
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>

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

bool settings_exist() noexcept {
	struct stat st{};
	return ::stat(SZF_KORA_LOG_CONF, &st) == 0;
}

// The maximum the record is placed under; a log above it is trimmed first (the
// trim's outcome does not stop the record).
Status apply_maximum(const LogClass &row) noexcept {
	if (!settings_exist()) {
		Status status = write_default_settings();
		if (!status.ok())
			return status;
		set_current_max(row.default_max);
		(void)change_size(row.default_max, row.trim_class);
		return Status::Ok();
	}
	if (row.announces)
		KORA_LOG_TEXT(LOG_INFO, "KORA : log file %s opened", SZF_KORA_LOG_CONF);
	char value[kSizeValueSize];
	if (KLIBFileGetKeyValue(SZF_KORA_LOG_CONF, row.size_key, value, sizeof value, 0) > 0) {
		set_current_max(static_cast<int32_t>(std::strtol(value, nullptr, 10)));
		(void)change_size(current_max(), row.trim_class);
	} else {
		set_current_max(row.default_max);
	}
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
