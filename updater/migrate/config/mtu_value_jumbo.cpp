// mtu_value_jumbo.cpp - configuration step 10 (fMtuValueJumbo): the jumbo frame sizes
// of old builds become the sizes the new drivers take: MTUValue "4074" becomes
// "4000" and "9000" becomes "8000"; any other value stays. Failures are logged only.
#include <cstring>

#include "kora/file.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

struct MtuConversion {
	const char *from;
	const char *to;
};
constexpr MtuConversion kConversions[] = {{"4074", "4000"}, {"9000", "8000"}};

}  // namespace

int UPDTConvertJumboMtuValue(void) {
	char szValue[32] = "";
	int found = KLIBFileGetKeyValue(SZF_KORA_INFO, "MTUValue", szValue, sizeof(szValue), 0);
	bool ok = found >= 0;
	for (const MtuConversion &c : kConversions)
		if (found > 0 && strcmp(szValue, c.from) == 0)
			ok = KLIBFileSetKeyValue(SZF_KORA_INFO, "MTUValue", c.to, SZ_KORA_INFO_FORMAT) >= 0;
	if (ok)
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource),
	              "Failed to update MTUValue in /etc/korainfo.conf.");
	return -1;
}
