// net_link_aggr_get.cpp - KORANetLinkAggrGet: a bond as the kernel shows it, read into
// a zero-filled record: its slaves in order, its mode and, for 802.3ad, whether a
// link partner answered.
#include <cerrno>
#include <cstring>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "kora/net.h"
#include "net/bond_kernel.hpp"

namespace {

using kora::Status;

constexpr int kListSize = 1024;

// The slaves of the bond into the record; *none true when there is no such bond
// (no slaves file) or it lists no slave.
Status read_slaves(KORALINKAGGR *aggr, bool *none) {
	kora::ListOwner list(PslKLIBSzListAlloc(kListSize));
	if (!list)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	PKLIBSZLIST raw = list.release();
	int count = 0;
	// Guarded here: the list, grown through `raw`, is owned again whatever happens.
	Status st = kora::guarded([&] { return kora::net::read_slave_names(aggr->szName, &raw, &count); });
	list.reset(raw);
	*none = false;
	if (!st.ok() && st.code() == KLIB_ERR_OPEN &&
	    (st.sys_errno() == ENOENT || st.sys_errno() == ENOTDIR)) {
		*none = true;
		return Status::Ok();
	}
	if (!st.ok())
		return st;
	*none = count == 0;
	for (int i = 0; i < count; ++i)
		if (Status add = kora::net::add_slave(aggr, SzKLIBSzListGet(list.get(), i)); !add.ok())
			return add;
	return Status::Ok();
}

// Mode and partner of a bond with slaves.
Status read_mode(KORALINKAGGR *aggr, bool *status_absent) {
	*status_absent = false;
	if (Status st = kora::net::read_bond_mode(aggr->szName, &aggr->iMode); !st.ok())
		return st;
	if (aggr->iMode != KORA_BOND_MODE_8023AD)
		return Status::Ok();
	return kora::net::read_no_partner(aggr->szName, &aggr->fNoPartner, status_absent);
}

// The bond named in the record, read into it: slaves, then (with slaves) mode and
// partner; *status_absent as read_mode says.
Status read_bond(KORALINKAGGR *aggr, bool *status_absent) {
	bool none = false;
	if (Status st = read_slaves(aggr, &none); !st.ok())
		return st;
	if (none) {
		aggr->iMode = KORA_BOND_MODE_NONE;
		return Status::Ok();
	}
	return read_mode(aggr, status_absent);
}

}  // namespace

extern "C" KORA_EXPORT int KORANetLinkAggrGet(const char *szBond, PKORALINKAGGR pAggr) {
	if (pAggr == nullptr || !kora::net::bond_name_fits(szBond) || szBond[0] == '\0')
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	memset(pAggr, 0, sizeof(*pAggr));
	memcpy(pAggr->szName, szBond, strlen(szBond));
	bool status_absent = false;
	if (Status st = kora::guarded([&] { return read_bond(pAggr, &status_absent); }); !st.ok())
		return KORA_FAIL(st);
	if (status_absent)
		KORA_RECORD(Status::Fail(KORA_NET_ERR_NO_BOND_STATUS));  // and still a success
	return 0;
}
