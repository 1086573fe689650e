// bond_mtu.cpp - configuration step 15 (fBondMtu: a bonded system without bond0_mtu):
// the bond gets eth0's MTU as its own (bond0_mtu). The value is the user's: when the
// run lowered eth0's MTU for the flash writing, the stored eth0_mtu reads 1500 until
// the end of the run, so the value saved then is taken. Failures are logged only.
#include "kora/file.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"
#include "context/run_context.h"

using kora::updater::kDriverSource;

int UPDTCopyEth0MtuToBond0(void) {
	kora::updater::RunContext &run = kora::updater::current_run();
	char szValue[32] = "";
	const char *value = run.saved_mtu();
	if (!run.mtu_lowered()) {
		int found = KLIBFileGetKeyValue(SZF_KORA_INFO, "eth0_mtu", szValue, sizeof(szValue), 0);
		if (found == 0)
			return 0;  // no MTU of eth0: nothing to carry over
		value = szValue;
		if (found < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "Failed to update [%s] in /etc/korainfo.conf.", "eth0_mtu");
			return -1;
		}
	}
	if (KLIBFileSetKeyValue(SZF_KORA_INFO, "bond0_mtu", value, SZ_KORA_INFO_FORMAT) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "Failed to update [%s] in /etc/korainfo.conf.", "bond0_mtu");
		return -1;
	}
	return 0;
}
