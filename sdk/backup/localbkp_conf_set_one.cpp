// localbkp_conf_set_one.cpp - KORALocalBkpConfSetOne: one local set written to
// /etc/koralocalbkp.conf. A NULL string field is written as "".
#include <string>
#include <vector>

#include "backup/backup_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"

namespace {

using kora::backup::KeyValue;

const char *or_empty(const char *text) noexcept { return text != nullptr ? text : ""; }

std::vector<KeyValue> local_values(const KORALOCALBKPCONF &c, const std::string &incremental) {
	return {{"dest_type", kora::backup::dest_type_text(c.iDestType)},
	        {"dest_share", or_empty(c.szDestShare)},
	        {"bkp_shares", or_empty(c.szBkpShares)},
	        {"bkp_apps", or_empty(c.szBkpApps)},
	        {"last_bkp_time", or_empty(c.szLastBkpTime)},
	        {"last_bkp_result", or_empty(c.szLastBkpResult)},
	        {"dest_id", or_empty(c.szDestId)},
	        {"incrbkp", incremental.c_str()}};
}

}  // namespace

extern "C" {

KORA_EXPORT int KORALocalBkpConfSetOne(const char *szOldName, const KORALOCALBKPCONF *pConf) {
	if (pConf == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::guarded([&] {
		const std::string incremental = std::to_string(pConf->iIncrBkp);
		return kora::backup::write_set(SZF_LOCALBKP_CONF, 0644, szOldName, pConf->szName,
		                               local_values(*pConf, incremental), KORA_SOURCE_FILE);
	});
	return st.ok() ? 0 : KORA_FAIL(st);
}

}  // extern "C"
