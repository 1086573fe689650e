// log_change_size.cpp - KORALogChangeSize: trims a class's fixed log file to a new
// maximum.
#include "core/export.hpp"
#include "kora/eventlog.h"
#include "koralog1/koralog1_internal.hpp"

extern "C" KORA_EXPORT int KORALogChangeSize(int cbNewSize, KORALOGCLASS logClass) {
	const kora::Status status = kora::eventlog::change_size(cbNewSize, logClass);
	return status.ok() ? 0 : KORA_FAIL(status);
}
