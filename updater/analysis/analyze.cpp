// analyze.cpp - ErrUPDTIAnalyze_WholeSystem: may this package be applied to this
// machine? Both version files readable, a newer build of a release line this
// program handles, the same model, room on the system partition; on the way, the
// preparations of the installed build and the migration flags.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "analysis/analysis.h"
#include "analysis/build_preparation.h"
#include "analysis/version_files.h"
#include "report/log.h"
#include "stages.h"
#include "context/update_codes.h"
#include "context/update_state.h"
#include "report/report.h"

namespace kora::updater {

namespace {

constexpr size_t kModelCompared = 32;
constexpr const char *kInsufficientMessage =
	"System volume is insufficient to extract upgrade patch, please backup all files and restore "
	"to factory default.";

// Release line, build order and model. 0, 13, 10 or 12.
int compare_versions(const VersionRecord &installed, const VersionRecord &package) {
	if (installed.major <= 1 || package.major <= 1) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource), "orgMajorVersion=%d",
		              installed.major);
		return UPDT_ERR_PATCH;
	}
	if (installed.build >= package.build) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kAnalyzeFunction),
		              "orgBuildNumber = %d, newBuildNumber=%d", installed.build, package.build);
		return UPDT_ERR_VERSION;
	}
	if (installed.szUnique[0] == '\0' || package.szUnique[0] == '\0' ||
	    strncasecmp(installed.szUnique, package.szUnique, kModelCompared) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kAnalyzeFunction),
		              "szOrgCompany = [%s], szNewCompany=[%s]", installed.szUnique,
		              package.szUnique);
		return UPDT_ERR_COMPANY;
	}
	return 0;
}

// Room for what the package unpacks; the user is told when there is none. 0 or 16.
int check_room(const VersionRecord &package) {
	if (IsSysPartitionSufficient(package.extract_kb))
		return 0;
	UPDTWriteMessage(kInsufficientMessage);
	return UPDT_ERR_NO_ROOM;
}

// Migration flags, on the installed system only. 0, or 6 when a setting that
// decides a step cannot be read.
int choose_migration_steps(const VersionRecord &installed) {
	if (gUpdateState.fInstallRamdisk)
		return 0;
	return UPDTSetMigrationFlags(installed.build) == 0 ? 0 : UPDT_ERR_READ_VERSION;
}

void log_upgrade(const VersionRecord &from, const VersionRecord &to) {
	char szLine[256];
	snprintf(szLine, sizeof(szLine), "Upgrade from version %s.%s.%s.%s to version %s.%s.%s.%s",
	         from.szMajor, from.szMinor, from.szPhase, from.szBuild, to.szMajor, to.szMinor,
	         to.szPhase, to.szBuild);
	UPDTLog(szLine);
}

}  // namespace

}  // namespace kora::updater

int ErrUPDTIAnalyze_WholeSystem(void) {
	using namespace kora::updater;
	VersionRecord installed{}, package{};
	int code = check_package_file();
	if (code == 0)
		code = read_installed_version(&installed);
	if (code == 0)
		code = read_package_version(&package);
	if (code == 0)
		code = compare_versions(installed, package);
	if (code == 0)
		code = prepare_for_installed_build(installed.build, installed.szUnique, package.szUnique);
	if (code == 0)
		code = check_room(package);
	if (code == 0)
		code = choose_migration_steps(installed);
	if (code == 0)
		log_upgrade(installed, package);
	return code;
}
