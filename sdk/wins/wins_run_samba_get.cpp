// wins_run_samba_get.cpp - KORAWinsIRunSambaGet and the service-state read the
// domain query shares: is the file-sharing service switched on?
#include <strings.h>

#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "kora/lock.h"
#include "kora/wins.h"
#include "lock/lock_table.hpp"
#include "wins/run_samba.hpp"

namespace {

constexpr char kRunSambaKey[] = "runsamba";

// Reads the key with the lock held. A value that does not fit the buffer is no
// "yes": a definite answer, like a missing key.
kora::Status read_run_samba(bool *runs) noexcept {
	char value[20];
	int found = 0;
	kora::Status st = kora::file::get_key_value(SZF_KORA_INFO, kRunSambaKey, value, sizeof value, 0, &found);
	if (!st.ok() && st.code() != KLIB_ERR_BUFFER_TOO_SMALL)
		return st;
	*runs = st.ok() && found > 0 && strcasecmp(value, "yes") == 0;
	return kora::Status::Ok();
}

}  // namespace

namespace kora::wins {

Status run_samba_state(bool *runs) noexcept {
	Status status = Status::Ok();
	status = acquire_locks(KLIB_LOCK_REQ_KORAINFO_SH, KLIB_LOCK_TIMEOUT_LONG);
	if (status.ok()) {
		status = read_run_samba(runs);
		// The answer stands whatever the release reports; the lock module logs it.
		(void)release_locks(LOCK_KORAINFO);
	}
	if (!status.ok())
		KORA_LOG_FAILURE(status, "read runsamba", SZF_KORA_INFO);
	return status;
}

}  // namespace kora::wins

extern "C" KORA_EXPORT int KORAWinsIRunSambaGet(void) {
	bool runs = false;
	kora::Status status = kora::wins::run_samba_state(&runs);
	if (!status.ok()) {
		KORA_FAIL(status);
		return 0;
	}
	return runs ? 1 : 0;
}
