// file_check_key_value.cpp - KLIBFileCheckKeyValue: the yes/no test of one value of
// a settings file (compared ignoring ASCII case), with a default for a missing key.
#include <strings.h>

#include "core/export.hpp"
#include "file/file_internal.hpp"

namespace kora::file {

Status check_key_value(const char *path, const char *key, const char *expected, int fallback,
                       int *answer, bool *absent) noexcept {
	*answer = 0;
	if (absent != nullptr)
		*absent = false;
	char value[512];
	int got = 0;
	if (Status st = get_key_value(path, key, value, sizeof value, 0, &got); !st.ok()) {
		KORA_LOG_ERR("KLIBFileGetKeyValue(%s) failed, koraerr=0x%04X", key,
		             static_cast<unsigned>(st.code()));
		return st;
	}
	if (got == 0) {
		*answer = fallback;
		if (absent != nullptr)
			*absent = true;
		return Status::Ok();
	}
	*answer = strcasecmp(value, expected) == 0 ? 1 : 0;
	return Status::Ok();
}

}  // namespace kora::file

// A failed read gives 0 (its code recorded); a missing key the default, with
// KLIB_ERR_NOT_FOUND recorded as the reader records it.
extern "C" KORA_EXPORT int KLIBFileCheckKeyValue(const char *szFile, const char *szKey,
                                                 const char *szExpected, int iDefault) {
	using kora::Status;
	if (szFile == nullptr || szKey == nullptr || szExpected == nullptr)
		return 0;
	int answer = 0;
	bool absent = false;
	if (Status st = kora::file::check_key_value(szFile, szKey, szExpected, iDefault, &answer, &absent);
	    !st.ok()) {
		KORA_RECORD(st);
		return 0;
	}
	if (absent)
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
	return answer;
}
