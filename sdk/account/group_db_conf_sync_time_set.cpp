// group_db_conf_sync_time_set.cpp - GroupDbConfSyncTimeSet: stamps the files of a
// group cache with /etc/group and /etc/group_desc as open streams show them.
#include <cerrno>
#include <syslog.h>

#include "account/account_internal.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"

namespace {

using kora::Status;

// The identity of the stream, or of the file opened here when none is given.
Status identity_of(FILE *given, const char *path, kora::dbcache::FileIdentity *id) {
	kora::UniqueFile own;
	if (given == nullptr) {
		own = kora::UniqueFile(kora::robust_fopen(path, "r"));
		if (!own)
			return Status::FromErrno(KLIB_ERR_OPEN);
		given = own.get();
	}
	Status st = kora::dbcache::identity_of_stream(given, id);
	if (!st.ok()) {
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "stat [%s] failed!! errno=%d/%m", path, st.sys_errno());
	}
	return st;
}

Status stamp(KORABDB *file, const kora::dbcache::FileIdentity &id) {
	Status st = kora::dbcache::store_stamps(file, id);
	if (!st.ok())
		KORA_LOG_ERR("KORABDbConfSyncTimeSet() failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

extern "C" KORA_EXPORT int GroupDbConfSyncTimeSet(KORAGROUPDB *pGroupDb, FILE *fpGroup, FILE *fpDesc) {
	if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || pGroupDb->pGRPGID == nullptr ||
	    pGroupDb->pGRPDesc == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::dbcache::FileIdentity group, desc;
	Status st = identity_of(fpGroup, SZF_GROUP, &group);
	if (st.ok())
		st = stamp(pGroupDb->pGRPGID, group);
	if (st.ok())
		st = stamp(pGroupDb->pGRPName, group);
	if (st.ok())
		st = identity_of(fpDesc, SZF_GROUP_DESC, &desc);
	if (st.ok())
		st = stamp(pGroupDb->pGRPDesc, desc);
	return st.ok() ? 0 : KORA_FAIL(st);
}
