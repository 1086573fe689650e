// bond_mode_alb.cpp - configuration step 17 (fBondModeAlb): a bond0 in adaptive load
// balancing (balance-alb) becomes active-backup, the network restarted around the
// change by the link aggregation setter. A missing bond or another mode is left
// alone. Failures are logged only.
#include "kora/net.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

using kora::updater::kDriverSource;

int UPDTChangeBondModeAlb(void) {
	KORALINKAGGR aggr;
	if (KORANetLinkAggrGet("bond0", &aggr) != 0 || aggr.iMode != KORA_BOND_MODE_BALANCE_ALB)
		return 0;
	aggr.iMode = KORA_BOND_MODE_ACTIVE_BACKUP;
	if (KORANetLinkAggrSet(&aggr) >= 0)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource), "Failed to remove ALB");
	return -1;
}
