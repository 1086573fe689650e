// mtu_value_to_eth0.cpp - configuration step 11 (fMtuValueToEth0): the one MTU of old
// builds (MTUValue) becomes the MTU of eth0 (eth0_mtu). MTUValue is removed only once
// its value is stored, so a failed write loses nothing. When the run lowered eth0's
// MTU for the flash writing, the value the end of the run puts back becomes this one:
// otherwise the end of the run would undo this step. Failures are logged only.
#include <cstdio>

#include "kora/file.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"
#include "context/run_context.h"

using kora::updater::kDriverSource;

int UPDTMoveMtuValueToEth0(void) {
	using kora::updater::RunContext;
	char szValue[32] = "";
	int found = KLIBFileGetKeyValue(SZF_KORA_INFO, "MTUValue", szValue, sizeof(szValue), 0);
	if (found > 0) {
		if (KLIBFileSetKeyValue(SZF_KORA_INFO, "eth0_mtu", szValue, SZ_KORA_INFO_FORMAT) < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource),
			              "Failed to update MTUValue in /etc/korainfo.conf.");
			return -1;
		}
		RunContext &run = kora::updater::current_run();
		if (run.mtu_lowered())
			snprintf(run.saved_mtu(), RunContext::kSavedMtuSize, "%s", szValue);
	} else if (found < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource),
		              "Failed to update MTUValue in /etc/korainfo.conf.");
		return -1;  // unreadable: MTUValue stays
	}
	(void)KLIBFileRemoveKey(SZF_KORA_INFO, "MTUValue");
	return 0;
}
