// localbkp_conf_alloc.cpp - local set records: built from a section's keys (the
// destination type from its text), freed one by one or as an array.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "backup/backup_internal.hpp"
#include "core/export.hpp"
#include "core/report.hpp"

namespace {

using kora::backup::copy_value;
using kora::backup::int_value;

// dest_type texts, indexed by LOCALBKP_DEST_*.
constexpr const char *kDestTypes[] = {"internal", "usb", "esata", "usbbkp", "esatabkp"};

int dest_type_of(const char *text) noexcept {
	if (text != nullptr)
		for (int type = 0; type < static_cast<int>(std::size(kDestTypes)); ++type)
			if (std::strcmp(text, kDestTypes[type]) == 0)
				return type;
	return -1;
}

bool fill_strings(PKORALOCALBKPCONF c, const char *name, const KLIBSZHASH *h) noexcept {
	c->szName = strdup(name);
	c->szDestId = copy_value(h, "dest_id", "");
	c->szDestShare = copy_value(h, "dest_share", "");
	c->szBkpShares = copy_value(h, "bkp_shares", "");
	c->szBkpApps = copy_value(h, "bkp_apps", "");
	c->szLastBkpTime = copy_value(h, "last_bkp_time", "");
	c->szLastBkpResult = copy_value(h, "last_bkp_result", "");
	return c->szName && c->szDestId && c->szDestShare && c->szBkpShares && c->szBkpApps &&
	       c->szLastBkpTime && c->szLastBkpResult;
}

}  // namespace

namespace kora::backup {

// The dest_type text of a destination type; "" for a number without one.
const char *dest_type_text(int type) noexcept {
	return type >= 0 && type < static_cast<int>(std::size(kDestTypes)) ? kDestTypes[type] : "";
}

Status alloc_local_set(const char *name, const KLIBSZHASH *hash, PKORALOCALBKPCONF *out) noexcept {
	*out = nullptr;
	if (name == nullptr || name[0] == '\0' || hash == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	auto *conf = static_cast<PKORALOCALBKPCONF>(calloc(1, sizeof(KORALOCALBKPCONF)));
	if (conf == nullptr || !fill_strings(conf, name, hash)) {
		KORALocalBkpConfFree(conf);
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	conf->iDestType = dest_type_of(SzKLIBSzHashGetValue(hash, "dest_type"));
	conf->iIncrBkp = int_value(hash, "incrbkp", 0);
	*out = conf;
	return Status::Ok();
}

}  // namespace kora::backup

extern "C" {

KORA_EXPORT PKORALOCALBKPCONF KORALocalBkpConfAlloc(const char *szName, const KLIBSZHASH *pHash) {
	PKORALOCALBKPCONF conf = nullptr;
	if (kora::Status st = kora::backup::alloc_local_set(szName, pHash, &conf); !st.ok()) {
		KORA_RECORD(st);
		return nullptr;
	}
	return conf;
}

KORA_EXPORT void KORALocalBkpConfFree(PKORALOCALBKPCONF pConf) {
	if (pConf == nullptr)
		return;
	for (char *text : {pConf->szName, pConf->szDestId, pConf->szDestShare, pConf->szBkpShares,
	                   pConf->szBkpApps, pConf->szLastBkpTime, pConf->szLastBkpResult})
		free(text);
	free(pConf);
}

KORA_EXPORT void KORALocalBkpConfFreeAll(PKORALOCALBKPCONF *rgConf, int cConf) {
	if (rgConf == nullptr || cConf <= 0)
		return;
	for (int i = 0; i < cConf; ++i) {
		KORALocalBkpConfFree(rgConf[i]);
		rgConf[i] = nullptr;
	}
	free(rgConf);
}

}  // extern "C"
