// ftp_passive_range.cpp - pre-flash step: the FTP passive port range in
// /etc/korainfo.conf holds at most 128 ports; a wider range is cut to the 128 ports
// from its low end. The only pre-flash step whose failure stops the update.
#include <cstdio>
#include <cstdlib>

#include "kora/file.h"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kStep = "UpdateFTPPassivePortRange";
constexpr const char *kLowPortKey = "ftplowport";    // SZK_FTP_LOW_PORT
constexpr const char *kHighPortKey = "ftphighport";  // SZK_FTP_HIGH_PORT
constexpr long kLastPortOffset = 127;                // 128 ports: low .. low + 127

// A port key as a number: true with the value (absent or no number: 0), false when
// the file or the key cannot be read.
bool read_port(const char *key, long *port) {
	char szBuf[128] = "";
	if (KLIBFileGetKeyValue(SZF_KORA_INFO, key, szBuf, sizeof(szBuf), 0) < 0)
		return false;
	*port = strtol(szBuf, nullptr, 10);
	return true;
}

}  // namespace

int UpdateFTPPassivePortRange(void) {
	long low = 0, high = 0;
	if (!read_port(kLowPortKey, &low)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kStep),
		              "KLIBFileGetKeyValue(SZF_KORA_INFO, SZK_FTP_LOW_PORT) fail");
		return -1;
	}
	if (!read_port(kHighPortKey, &high)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kStep),
		              "KLIBFileGetKeyValue(SZF_KORA_INFO, SZK_FTP_HIGH_PORT) fail");
		return -1;
	}
	// Without a usable low port (absent, not a number) the range would become the
	// privileged ports 0 to 127: the settings stay as they are.
	if (low <= 0)
		return 0;
	if (high - low <= kLastPortOffset)
		return 0;
	char szBuf[32];
	snprintf(szBuf, sizeof(szBuf), "%ld", low + kLastPortOffset);
	if (KORAINFOSetKeyValue(kHighPortKey, szBuf) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(kDriverSource, kStep),
		              "KORAINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail", szBuf);
		return -1;
	}
	return 0;
}
