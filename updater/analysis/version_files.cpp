// version_files.cpp - reads the version records the analysis compares: the
// installed one (/etc.defaults/VERSION, the model from /etc.defaults/korainfo.conf)
// and the package's (VERSION in the package directory).
#include "analysis/version_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/analysis.h"
#include "kora/file.h"
#include "report/log.h"
#include "context/update_codes.h"
#include "context/update_state.h"

namespace kora::updater {

namespace {

constexpr const char *kInstalledVersion = "/etc.defaults/VERSION";
constexpr const char *kPackageVersion = "VERSION";
constexpr unsigned kRegularOwnerReadable = 0x8100;  // S_IFREG | S_IRUSR
constexpr unsigned kTypeAndOwnerRead = 0xF100;       // S_IFMT | S_IRUSR

// One key of a version file: where it goes and what is logged when it cannot be
// read.
struct VersionKey {
	const char *key;
	char *buffer;
	int size;
	const char *failure;
};

// Reads each key in turn; the first that gives no value logs its message. True
// when all were read.
template <size_t N>
bool read_keys(const char *file, const VersionKey (&keys)[N]) {
	for (const VersionKey &k : keys) {
		if (KLIBFileGetKeyValue(file, k.key, k.buffer, k.size, 0) <= 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kAnalyzeFunction), "%s", k.failure);
			return false;
		}
	}
	return true;
}

// "%s/%s" of the package directory and VERSION (gszUpdateDir is at most 255).
void package_version_path(char (&path)[512]) {
	snprintf(path, sizeof(path), "%s/%s", gszUpdateDir, kPackageVersion);
}

// extractsize as a whole, non-negative number of KB; false for anything else.
bool parse_extract_size(const char *text, int64_t *kb) {
	char *end = nullptr;
	errno = 0;
	long long value = strtoll(text, &end, 10);
	if (end == text || *end != '\0' || errno != 0 || value < 0)
		return false;
	*kb = value;
	return true;
}

void convert_numbers(VersionRecord *record) {
	record->major = static_cast<int>(strtol(record->szMajor, nullptr, 10));
	record->build = static_cast<int>(strtol(record->szBuild, nullptr, 10));
}

}  // namespace

int check_package_file() {
	char path[512];
	package_version_path(path);
	struct stat st;
	if (stat(path, &st) != 0 || st.st_size == 0 ||
	    (st.st_mode & kTypeAndOwnerRead) != kRegularOwnerReadable) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kAnalyzeFunction), "the file [%s]", path);
		return UPDT_ERR_READ_PATCH_VERSION;
	}
	return 0;
}

int read_installed_version(VersionRecord *v) {
	if (KLIBFileGetKeyValue(SZF_KORA_INFO_DEFAULTS, "unique", v->szUnique, sizeof(v->szUnique), 0) <= 0)
		return UPDT_ERR_READ_MODEL;
	const VersionKey keys[] = {
	    {"majorversion", v->szMajor, sizeof(v->szMajor), "fail to read major version"},
	    {"minorversion", v->szMinor, sizeof(v->szMinor), "fail to read minor version"},
	    {"buildphase", v->szPhase, sizeof(v->szPhase), "fail to read buildphase"},
	    {"buildnumber", v->szBuild, sizeof(v->szBuild), "fail to read buildnumber"},
	};
	if (!read_keys(kInstalledVersion, keys))
		return UPDT_ERR_READ_VERSION;
	convert_numbers(v);
	if (v->major == 0 || v->build == 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kAnalyzeFunction),
		              "buildnumber or major version == 0");
		return UPDT_ERR_READ_VERSION;
	}
	return 0;
}

int read_package_version(VersionRecord *v) {
	char path[512];
	package_version_path(path);
	if (KLIBFileGetKeyValue(path, "unique", v->szUnique, sizeof(v->szUnique), 0) <= 0)
		return UPDT_ERR_READ_PATCH_MODEL;
	const VersionKey keys[] = {
	    {"majorversion", v->szMajor, sizeof(v->szMajor), "fail to read new major version"},
	    {"minorversion", v->szMinor, sizeof(v->szMinor), "fail to read new minor version"},
	    {"buildphase", v->szPhase, sizeof(v->szPhase), "fail to read new build phase"},
	    {"buildnumber", v->szBuild, sizeof(v->szBuild), "fail to read new build number"},
	    {"extractsize", v->szExtractSize, sizeof(v->szExtractSize), "fail to get patch size"},
	};
	if (!read_keys(path, keys))
		return UPDT_ERR_READ_PATCH_VERSION;
	// A size that is not a number would let the room check pass unexamined.
	if (!parse_extract_size(v->szExtractSize, &v->extract_kb)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kAnalyzeFunction),
		              "fail to get patch size: extractsize=[%s] is not a number of KB",
		              v->szExtractSize);
		return UPDT_ERR_READ_PATCH_VERSION;
	}
	convert_numbers(v);
	if (v->major == 0 || v->build == 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kAnalyzeFunction),
		              "buildnumber or major version == 0");
		return UPDT_ERR_READ_PATCH_VERSION;
	}
	return 0;
}

}  // namespace kora::updater
