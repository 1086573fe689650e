// build_preparation.cpp - what the analysis prepares by the installed build: on
// the oldest legacy models the /writeable migration (with defaultfs ensured and
// room checked), on one small-flash model the FIS directory repair, and on builds
// up to 350 an update without the flash driver buffer.
#include <dirent.h>
#include <sys/statfs.h>
#include <syslog.h>

#include <cstdint>
#include <cstdio>
#include <strings.h>

#include "analysis/analysis.h"
#include "analysis/build_preparation.h"
#include "kora/file.h"
#include "report/log.h"
#include "context/update_codes.h"
#include "context/update_state.h"

namespace kora::updater {

namespace {

constexpr int kLegacyUpTo = 261;
constexpr int kFisRepairBuild = 284;
constexpr int kDriverBufferFrom = 351;
constexpr const char *kWriteable = "/writeable";
constexpr const char *kDefaultFs = "defaultfs";
constexpr const char *kDefaultFsValue = "reiserfs";
constexpr const char *kFisRepairModel = "koralink_powerpc_m4t_1hd";
constexpr size_t kModelCompared = 32;
constexpr uint64_t kWriteableMinMiB = 2;  // /writeable must keep this much available

constexpr const char *kLegacyModels[] = {
    "quillex_ixp420_1hd",
    "koralink_ixp420_1hd",
    "koralink_powerpc_m4t_1hd",
    "quillex_powerpc_1hd",
};

bool is_legacy_model(const char *unique) {
	for (const char *model : kLegacyModels)
		if (strcasecmp(unique, model) == 0)
			return true;
	return false;
}

bool writeable_opens() {
	DIR *dir = opendir(kWriteable);
	if (dir == nullptr)
		return false;
	closedir(dir);
	return true;
}

// defaultfs in /etc/korainfo.conf: kept when set, else the defaults' value, else
// "reiserfs"; written back in every case. 0 or 22.
int ensure_default_fs() {
	char szFs[80];
	if (KLIBFileGetKeyValue(SZF_KORA_INFO, kDefaultFs, szFs, sizeof(szFs), 0) <= 0) {
		KORA_LOG_TEXT(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", kDriverSource, __LINE__,
		              kAnalyzeFunction, kDefaultFs, SZF_KORA_INFO);
		if (KLIBFileGetKeyValue(SZF_KORA_INFO_DEFAULTS, kDefaultFs, szFs, sizeof(szFs), 0) <= 0) {
			KORA_LOG_TEXT(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", kDriverSource, __LINE__,
			              kAnalyzeFunction, kDefaultFs, SZF_KORA_INFO_DEFAULTS);
			snprintf(szFs, sizeof(szFs), "%s", kDefaultFsValue);
		}
	}
	if (KLIBFileSetKeyValue(SZF_KORA_INFO, kDefaultFs, szFs, SZ_KORA_INFO_FORMAT) <= 0) {
		KORA_LOG_TEXT(LOG_ERR, "%s:%d(%s): can not set [%s=%s] to %s", kDriverSource, __LINE__,
		              kAnalyzeFunction, kDefaultFs, szFs, SZF_KORA_INFO);
		return UPDT_ERR_DEFAULTFS;
	}
	return 0;
}

// True when /writeable reports less than 2 MiB available (not looked at when it
// cannot be measured).
bool writeable_is_full() {
	struct statfs st;
	if (statfs(kWriteable, &st) != 0)
		return false;
	uint64_t available = static_cast<uint64_t>(st.f_bsize) * st.f_bavail;
	return (available >> 20) < kWriteableMinMiB;
}

// The legacy models' /writeable migration. 0, 22 or 16.
int prepare_writeable_migration(const char *package_unique) {
	if (!is_legacy_model(package_unique) || !writeable_opens())
		return 0;
	gUpdateState.fWriteableMigration = 1;
	if (int code = ensure_default_fs(); code != 0)
		return code;
	return writeable_is_full() ? UPDT_ERR_NO_ROOM : 0;
}

}  // namespace

int prepare_for_installed_build(int build, const char *installed_unique,
                                const char *package_unique) {
	if (build <= kLegacyUpTo) {
		if (int code = prepare_writeable_migration(package_unique); code != 0)
			return code;
	}
	if (build == kFisRepairBuild && gUpdateState.fVinto &&
	    strncasecmp(installed_unique, kFisRepairModel, kModelCompared) == 0)
		gUpdateState.fRepairFisDir = 1;
	if (build < kDriverBufferFrom)
		gUseMtdDriverBuffer = 0;
	return 0;
}

}  // namespace kora::updater
