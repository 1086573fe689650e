// backup_conf_free_all.cpp - KORABackupConfFreeAll: an array of sets freed by the
// free-all of its kind.
#include "core/export.hpp"
#include "core/report.hpp"
#include "kora/backup.h"

extern "C" {

KORA_EXPORT void KORABackupConfFreeAll(void **rgConf, int cConf, int iType) {
	if (rgConf == nullptr || cConf <= 0)
		return;
	if (iType == BACKUP_TYPE_NETBKP)
		KORANetBkpConfFreeAll(reinterpret_cast<PKORANETBKPCONF *>(rgConf), cConf);
	else if (iType == BACKUP_TYPE_LOCALBKP)
		KORALocalBkpConfFreeAll(reinterpret_cast<PKORALOCALBKPCONF *>(rgConf), cConf);
	else
		KORA_LOG_ERR("Failed to free backup conf struct due to bad backup type [%d]!", iType);
}

}  // extern "C"
