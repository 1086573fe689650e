// netbkp_conf_set_one.cpp - KORANetBkpConfSetOne: one network set written to
// /etc/koranetbkp.conf. A NULL string field leaves its key as the section held it.
#include <string>
#include <vector>

#include "backup/backup_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"

namespace {

using kora::backup::KeyValue;

std::vector<KeyValue> net_values(const KORANETBKPCONF &c, std::string (&numbers)[5]) {
	numbers[0] = std::to_string(c.iLastBkpStatus);
	numbers[1] = std::to_string(c.iSsh);
	numbers[2] = std::to_string(c.iServerType);
	numbers[3] = std::to_string(c.iBlockBkp);
	numbers[4] = std::to_string(c.iIncrBkp);
	return {{"bkp_server", c.szBkpServer},         {"bkp_ip", c.szBkpIp},
	        {"bkp_auth_user", c.szBkpAuthUser},    {"server_pass", c.szServerPass},
	        {"last_bkp_time", c.szLastBkpTime},    {"bkp_module", c.szBkpModule},
	        {"server_pass2", c.szServerPass2},     {"bkp_shares", c.szBkpShares},
	        {"bkp_apps", c.szBkpApps},             {"last_bkp_status", numbers[0].c_str()},
	        {"ssh", numbers[1].c_str()},           {"server_type", numbers[2].c_str()},
	        {"blockbkp", numbers[3].c_str()},      {"incrbkp", numbers[4].c_str()}};
}

}  // namespace

extern "C" {

KORA_EXPORT int KORANetBkpConfSetOne(const char *szOldName, const KORANETBKPCONF *pConf) {
	if (pConf == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::guarded([&] {
		std::string numbers[5];
		// The file holds every server's password: root's alone.
		return kora::backup::write_set(SZF_NETBKP_CONF, 0600, szOldName, pConf->szName,
		                               net_values(*pConf, numbers), KORA_SOURCE_FILE);
	});
	return st.ok() ? 0 : KORA_FAIL(st);
}

}  // extern "C"
