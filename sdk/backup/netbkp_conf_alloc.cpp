// netbkp_conf_alloc.cpp - network set records: built from a section's keys, freed
// one by one or as an array; and the value copies the records of both kinds use.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "backup/backup_internal.hpp"
#include "core/export.hpp"
#include "core/report.hpp"

namespace kora::backup {

char *copy_value(const KLIBSZHASH *hash, const char *key, const char *fallback) noexcept {
	const char *value = SzKLIBSzHashGetValue(hash, key);
	return strdup(value != nullptr ? value : fallback);
}

int int_value(const KLIBSZHASH *hash, const char *key, int fallback) noexcept {
	const char *value = SzKLIBSzHashGetValue(hash, key);
	return value != nullptr ? std::atoi(value) : fallback;
}

}  // namespace kora::backup

namespace {

using kora::backup::copy_value;
using kora::backup::int_value;

// Copies every string of the record; false when one could not be made.
bool fill_strings(PKORANETBKPCONF c, const char *name, const KLIBSZHASH *h) noexcept {
	c->szName = strdup(name);
	c->szBkpServer = copy_value(h, "bkp_server", "");
	c->szBkpIp = copy_value(h, "bkp_ip", "");
	c->szBkpAuthUser = copy_value(h, "bkp_auth_user", "");
	c->szServerPass = copy_value(h, "server_pass", "");
	c->szLastBkpTime = copy_value(h, "last_bkp_time", "");
	c->szBkpModule = copy_value(h, "bkp_module", "");
	c->szServerPass2 = copy_value(h, "server_pass2", "");
	c->szBkpShares = copy_value(h, "bkp_shares", "");
	c->szBkpApps = copy_value(h, "bkp_apps", "");
	return c->szName && c->szBkpServer && c->szBkpIp && c->szBkpAuthUser && c->szServerPass &&
	       c->szLastBkpTime && c->szBkpModule && c->szServerPass2 && c->szBkpShares && c->szBkpApps;
}

}  // namespace

namespace kora::backup {

Status alloc_net_set(const char *name, const KLIBSZHASH *hash, PKORANETBKPCONF *out) noexcept {
	*out = nullptr;
	if (name == nullptr || name[0] == '\0' || hash == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	auto *conf = static_cast<PKORANETBKPCONF>(calloc(1, sizeof(KORANETBKPCONF)));
	if (conf == nullptr || !fill_strings(conf, name, hash)) {
		KORANetBkpConfFree(conf);
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	conf->iLastBkpStatus = int_value(hash, "last_bkp_status", -1);
	conf->iSsh = int_value(hash, "ssh", 0);
	conf->iBlockBkp = int_value(hash, "blockbkp", 0);
	conf->iIncrBkp = int_value(hash, "incrbkp", 0);
	conf->iServerType = int_value(hash, "server_type", 1);
	*out = conf;
	return Status::Ok();
}

}  // namespace kora::backup

extern "C" {

KORA_EXPORT PKORANETBKPCONF KORANetBkpConfAlloc(const char *szName, const KLIBSZHASH *pHash) {
	PKORANETBKPCONF conf = nullptr;
	if (kora::Status st = kora::backup::alloc_net_set(szName, pHash, &conf); !st.ok()) {
		KORA_RECORD(st);
		return nullptr;
	}
	return conf;
}

KORA_EXPORT void KORANetBkpConfFree(PKORANETBKPCONF pConf) {
	if (pConf == nullptr)
		return;
	for (char *text : {pConf->szName, pConf->szBkpServer, pConf->szBkpIp, pConf->szBkpAuthUser,
	                   pConf->szServerPass, pConf->szLastBkpTime, pConf->szBkpModule,
	                   pConf->szServerPass2, pConf->szBkpShares, pConf->szBkpApps})
		free(text);
	free(pConf);
}

KORA_EXPORT void KORANetBkpConfFreeAll(PKORANETBKPCONF *rgConf, int cConf) {
	if (rgConf == nullptr || cConf <= 0)
		return;
	for (int i = 0; i < cConf; ++i) {
		KORANetBkpConfFree(rgConf[i]);
		rgConf[i] = nullptr;
	}
	free(rgConf);
}

}  // extern "C"
