// partition_lookup.cpp - finding a partition by name: its entry in the FIS
// directory, its MTD device in the layout's device map, and whether the
// repartitioning may touch it.
#include <strings.h>

#include <cstring>

#include "context/fis_directory.h"
#include "context/flash_layout.h"
#include "report/log.h"

namespace {

// The partitions that keep their place and size whatever the images need.
constexpr const char *kFixedPartitions[] = {"koracfg", "vendor", "RedBoot Config",
                                            "FIS Directory"};

}  // namespace

int GetIdxByName(const char *pszName, const FISDIRENTRY *pEntries, int cEntries) {
	if (pszName == nullptr || pEntries == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return -1;
	}
	for (int i = 0; i < cEntries; ++i)
		if (kora::updater::entry_name_is(pEntries[i], pszName))
			return i;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "unknown partition name [%s]", pszName);
	return -1;
}

const char *SzUPDTGetDeviceByName(const char *pszName) {
	if (pszName == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "parameter error");
		return nullptr;
	}
	for (const UPDTDEVMAP *pair = gDevTable; pair->pszPart != nullptr; ++pair)
		if (strcasecmp(pair->pszPart, pszName) == 0)
			return pair->pszDevice;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "unknown partition name [%s]", pszName);
	return nullptr;
}

int UPDTIsFixedPartition(const char *pszName) {
	if (pszName == nullptr)
		return 0;
	for (const char *fixed : kFixedPartitions)
		if (strcasecmp(fixed, pszName) == 0)
			return 1;
	return 0;
}
