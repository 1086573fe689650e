// log_set1.cpp - KORALogSet1: one event record into the log of its class, after
// the class's settings were read from /etc/koralog.conf (written with its defaults
// when missing) and the log trimmed to the maximum in force.
#include <syslog.h>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "kora/eventlog.h"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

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
	const ClassSettings *settings = nullptr;
	Status status = class_settings(*row, &settings);
	if (!status.ok())
		return status;
	set_current_max(settings->max);
	RecordFields fields{level, code, {}};
	for (int i = 0; i < 4; ++i)
		fields.strings[i] = stored_string(texts[i]);
	// A log above the maximum in force is trimmed first, whether the key was
	// lowered, removed or is bad; the trim's outcome does not stop the record. When
	// the size change's file is the record's own, that happens under the record's
	// lock.
	const int64_t trim_to = settings->max;
	const char *trim_file = size_change_file(row->trim_class);
	if (trim_file != nullptr && settings->file == trim_file)
		return write_record(settings->file.c_str(), fields, &trim_to);
	(void)change_size(trim_to, row->trim_class);
	return write_record(settings->file.c_str(), fields);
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
