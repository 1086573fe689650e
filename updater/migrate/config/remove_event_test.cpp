// remove_event_test.cpp - configuration step 20 (fRemoveEventTest): the eventtest key
// of old builds leaves the main settings file. A key that is not there is logged like
// a failure (with the library code 0x2000); neither counts.
#include "kora/error.h"
#include "kora/file.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

using kora::updater::kDriverSource;

int UPDTRemoveEventTestKey(void) {
	if (KLIBFileRemoveKey(SZF_KORA_INFO, "eventtest") > 0)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
	              "Fail to remove key [eventtest] from %s, koraerr=[0x%04X]", SZF_KORA_INFO,
	              KLIBErrorGet());
	return -1;
}
