// net_link_aggr_phy_get.cpp - KORANetLinkAggrPhyGet: the slave names of a bond as the
// kernel lists them, onto the caller's string list.
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "kora/net.h"
#include "net/bond_kernel.hpp"

extern "C" KORA_EXPORT int KORANetLinkAggrPhyGet(const KORALINKAGGR *pAggr, PKLIBSZLIST *ppList) {
	using kora::Status;
	if (pAggr == nullptr || ppList == nullptr || *ppList == nullptr ||
	    !kora::net::bond_name_fits(pAggr->szName) || pAggr->szName[0] == '\0')
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int count = 0;
	if (Status st = kora::guarded([&] { return kora::net::read_slave_names(pAggr->szName, ppList, &count); });
	    !st.ok())
		return KORA_FAIL(st);
	return count;
}
